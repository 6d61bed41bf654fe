// vCard and CSV files dropped on the list window: imported with the tool's
// rules, the summary in the message box, the new entries in the grid at once;
// a file that fails shown by the default error handler, nothing written.

#include "ContactTesting.h"

#include "forms/Unit1.h"
#include "forms/Unit3.h"
#include "tests/support/AppFixture.h"
#include "tests/support/UserInput.h"

#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <QFile>

using namespace testing_support;
using namespace contact_testing;

namespace {

QString sample(const char* name)
{
    return QStringLiteral(CONTACT_SAMPLES "/") + QLatin1String(name);
}

// Drags the files over the list window and, when it takes them, drops them.
// Returns whether the window took the drag.
bool dropFiles(const QStringList& files)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& file : files)
        urls.append(QUrl::fromLocalFile(file));
    data.setUrls(urls);
    const QPoint at(list->width() / 2, list->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list, &drop);
    return drop.isAccepted();
}

} // namespace

class ContactDropTest : public QObject {
    Q_OBJECT

private slots:
    void droppedFilesAreImported()
    {
        AppFixture app({{"1", "kept", "as it", "was"}});
        clickMenu(mainform->N3);
        QCOMPARE(viewColumn(list->DBGrid1, 0), QStringList{"1"});

        QVERIFY(dropFiles({sample("vcard-4.0-folded-persian.vcf")}));
        QCOMPARE(app.messages.texts(),
                 QStringList{"added 4 entries from 2 cards; left out the extension of 1 number (line 6)"});
        QCOMPARE(viewColumn(list->DBGrid1, 0),
                 (QStringList{"1", "00989123456789", "00982155551234", "02177889900", "09359998877"}));

        app.messages.clear();
        QVERIFY(dropFiles({sample("google-legacy.csv"), sample("vcard-4.0-folded-persian.vcf")}));
        QCOMPARE(app.messages.texts(),
                 QStringList{"google-legacy.csv: added 1 entry from 1 row\n"
                             "vcard-4.0-folded-persian.vcf: added 0 entries from 2 cards; skipped 4 already in the "
                             "table; left out the extension of 1 number (line 6)"});
        QCOMPARE(viewColumn(list->DBGrid1, 0).size(), 6);
    }

    void aFileThatFailsWritesNothing()
    {
        AppFixture app({{"1", "kept", "as it", "was"}});
        clickMenu(mainform->N3);
        const QByteArray before = fileState(app.table.path());
        QVERIFY(dropFiles({sample("not-a-vcard.vcf")}));
        QCOMPARE(app.messages.messages(), QStringList{});
        QCOMPARE(app.messages.errors().size(), 1);
        QVERIFY2(app.messages.errors().first().contains("not-a-vcard.vcf: line 1: not a vCard file"),
                 qPrintable(app.messages.errors().first()));
        QCOMPARE(fileState(app.table.path()), before);
        QCOMPARE(viewColumn(list->DBGrid1, 0), QStringList{"1"});
    }

    // The files before a failing one stay imported (the error says so), and
    // the grid lists them as it lists any stored entry.
    void filesBeforeAFailingOneShowInTheGrid()
    {
        AppFixture app({{"1", "kept", "as it", "was"}});
        clickMenu(mainform->N3);
        QVERIFY(dropFiles({sample("vcard-4.0-folded-persian.vcf"), sample("not-a-vcard.vcf")}));
        QCOMPARE(app.messages.errors().size(), 1);
        QVERIFY2(app.messages.errors().first().contains("not-a-vcard.vcf: line 1: not a vCard file"),
                 qPrintable(app.messages.errors().first()));
        QCOMPARE(app.table.entries().size(), std::size_t(5));
        QCOMPARE(viewColumn(list->DBGrid1, 0),
                 (QStringList{"1", "00989123456789", "00982155551234", "02177889900", "09359998877"}));
    }

    // A change still in a cell's editor is written before the import, as
    // leaving its row would write it, not lost when the grids list again.
    void aChangeStillInACellIsWrittenFirst()
    {
        AppFixture app({{"1", "kept", "as it", "was"}});
        clickMenu(mainform->N3);
        clickCell(list->DBGrid1, 0, 3);
        press(Qt::Key_F2);
        press(Qt::Key_End);
        type(" then");
        QVERIFY(dropFiles({sample("vcard-4.0-folded-persian.vcf")}));
        QCOMPARE(app.messages.errors(), QStringList{});
        QCOMPARE(app.table.entries().front().add, QStringLiteral("was then"));
        QCOMPARE(viewColumn(list->DBGrid1, 3).front(), QStringLiteral("was then"));
        QCOMPARE(app.table.entries().size(), std::size_t(5));
    }

    // The table not opened yet (bank.db was made after the program started):
    // the entries a drop put into the file show at once, not after a save.
    void aDropOnATableNotYetOpenShowsItsEntries()
    {
        AppFixture app({{"1", "kept", "as it", "was"}}, true, false);
        clickMenu(mainform->N3);
        QCOMPARE(viewColumn(list->DBGrid1, 0), QStringList{});
        QVERIFY(dropFiles({sample("vcard-4.0-folded-persian.vcf")}));
        QCOMPARE(app.messages.errors(), QStringList{});
        QCOMPARE(app.messages.texts().size(), 1);
        QCOMPARE(viewColumn(list->DBGrid1, 0),
                 (QStringList{"1", "00989123456789", "00982155551234", "02177889900", "09359998877"}));
    }

    // What is not a regular file is refused before it is opened: a named
    // pipe would block the window for ever on its opening, a link to
    // /dev/zero on its reading. /dev/null stands in for them here, as it
    // ends at once.
    void aDeviceOrPipeIsRefused()
    {
        AppFixture app({{"1", "kept", "as it", "was"}});
        clickMenu(mainform->N3);
        const QString link = app.table.dir() + QStringLiteral("/cards.vcf");
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), link));
        const QByteArray before = fileState(app.table.path());
        QVERIFY(dropFiles({link}));
        QCOMPARE(app.messages.messages(), QStringList{});
        QCOMPARE(app.messages.errors().size(), 1);
        QVERIFY2(app.messages.errors().first().contains("cards.vcf is not a regular file"),
                 qPrintable(app.messages.errors().first()));
        QCOMPARE(fileState(app.table.path()), before);
    }

    void otherFilesAreNotTaken()
    {
        AppFixture app;
        clickMenu(mainform->N3);
        QVERIFY(!dropFiles({sample("android-2.1.vcf.expected")}));
        QVERIFY(!dropFiles({sample("android-2.1.vcf"), sample("android-2.1.vcf.expected")}));
        QVERIFY(app.messages.texts().isEmpty());
        QVERIFY(app.table.entries().empty());
    }
};

QTEST_MAIN(ContactDropTest)
#include "tst_contact_drop.moc"
