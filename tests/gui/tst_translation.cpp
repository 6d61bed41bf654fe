// The program's own texts in the user's language. Under LANG=fa_IR.UTF-8 the
// messages the description does not give (a file not found, moved away or
// damaged) are Persian, and the windows' own texts stay as given; and lupdate,
// run over the sources again, finds no text of ours the catalogue leaves
// untranslated.

#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit4.h"
#include "forms/Unit5.h"
#include "platform/ui/ErrorHandler.h"
#include "tests/support/AppFixture.h"
#include "tests/support/UserInput.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace testing_support;

namespace {

const std::vector<Entry> kEntries{{"02188", "علي", "كريمي", "تهران"}};

// What is left of a message once the parts that are not our words are taken
// out: file names and folders, an engine's own text in parentheses, and the
// names of commands and formats.
QString ourWords(QString text)
{
    static const QRegularExpression quoted(QStringLiteral("«[^»]*»|\"[^\"]*\"|\\([^)]*\\)"));
    static const QRegularExpression path(QStringLiteral("/\\S*"));
    static const QRegularExpression names(QStringLiteral("Table1|phonebook-db|phonebook|create|DIR|SQLite|bank\\.db"));
    text.remove(quoted);
    text.remove(path);
    text.remove(names);
    return text;
}

// A message of ours, in Persian: Persian letters, and no English word left.
void verifyPersian(const QString& message)
{
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]{2,}"));
    static const QRegularExpression persian(QStringLiteral("[\\x{0600}-\\x{06FF}]{2,}"));
    const QString words = ourWords(message);
    QVERIFY2(!latin.match(words).hasMatch() && persian.match(words).hasMatch(),
             qPrintable(QStringLiteral("not translated: %1").arg(message)));
}

} // namespace

class TranslationTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QCOMPARE(QLocale().language(), QLocale::Persian); }

    void aFileNotFoundAtStartUp()
    {
        AppFixture app({}, false);
        QCOMPARE(app.messages.errors().size(), 1);
        verifyPersian(app.messages.errors()[0]);
    }

    void aFileMovedAwayWhileRunning()
    {
        AppFixture app(kEntries);
        QVERIFY(QFile::rename(app.table.path(), app.table.path() + QStringLiteral(".moved")));
        clickMenu(mainform->N1);
        for (QLineEdit* box : {add->Edit1, add->Edit2, add->Edit3, add->Edit4}) {
            box->setText(QStringLiteral("0912"));
        }
        click(add->Button1);
        QCOMPARE(app.messages.errors().size(), 1);
        verifyPersian(app.messages.errors()[0]);
    }

    void aDamagedFile()
    {
        AppFixture app(kEntries, true, false);
        QFile file(app.table.path());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(4096, 'x'));
        file.close();
        platform::ui::guarded([] { mainform->Table1->open(); });
        QCOMPARE(app.messages.errors().size(), 1);
        verifyPersian(app.messages.errors()[0]);
    }

    // The windows' texts are the form descriptions', in every language.
    void theWindowsKeepTheirOwnTexts()
    {
        AppFixture app(kEntries);
        QCOMPARE(mainform->windowTitle(), QStringLiteral("mainform"));
        QCOMPARE(add->windowTitle(), QStringLiteral("add"));
        QCOMPARE(search->windowTitle(), QStringLiteral("search"));
        QCOMPARE(list->windowTitle(), QStringLiteral("list"));
        QCOMPARE(info->windowTitle(), QStringLiteral("Information"));
        QCOMPARE(mainform->N1->text(), QStringLiteral("اضافه كردن"));
        QCOMPARE(search->Button4->text(), QStringLiteral("حذف"));
        QCOMPARE(info->Button1->text(), QStringLiteral("بازگشت"));
        // The search window's messages are English, as given.
        clickMenu(mainform->N2);
        click(search->Button1);
        QCOMPARE(app.messages.texts(), QStringList{QStringLiteral("plz input name . . . . . . ")});
    }

    // Every text of ours that lupdate finds in the sources has its Persian:
    // a new message not translated yet fails here.
    void theCatalogueHasEveryTextOfOurs()
    {
        QTemporaryDir dir;
        const QString ts = dir.filePath(QStringLiteral("phonebook_fa.ts"));
        QVERIFY(QFile::copy(QStringLiteral(PHONEBOOK_TS_FILE), ts));
        QFile::setPermissions(ts, QFile::ReadOwner | QFile::WriteOwner);
        QProcess lupdate;
        lupdate.setWorkingDirectory(QStringLiteral(PHONEBOOK_SOURCE_DIR));
        lupdate.setProcessChannelMode(QProcess::MergedChannels);
        QStringList arguments{QStringLiteral("-locations"), QStringLiteral("none"), QStringLiteral("-no-obsolete"),
                              QStringLiteral("-source-language"), QStringLiteral("en"),
                              QStringLiteral("-target-language"), QStringLiteral("fa_IR")};
        arguments += QStringLiteral(PHONEBOOK_TRANSLATED_SOURCES).split(u'|');
        arguments << QStringLiteral("-ts") << ts;
        lupdate.start(QStringLiteral(PHONEBOOK_LUPDATE), arguments);
        QVERIFY(lupdate.waitForFinished(60000));
        QVERIFY2(lupdate.exitCode() == 0, lupdate.readAll().constData());
        QFile updated(ts);
        QVERIFY(updated.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(updated.readAll());
        static const QRegularExpression untranslated(
            QStringLiteral("<source>([^<]*)</source>\\s*(?:<comment>[^<]*</comment>\\s*)?<translation type=\"unfinished\">"));
        QStringList missing;
        for (auto it = untranslated.globalMatch(text); it.hasNext();)
            missing << it.next().captured(1);
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("untranslated: ") + missing.join(QStringLiteral(" | "))));
    }
};

// The user's language, set before the application reads it.
int main(int argc, char** argv)
{
    qputenv("LANG", "fa_IR.UTF-8");
    qunsetenv("LC_ALL");
    qunsetenv("LC_MESSAGES");
    qunsetenv("LANGUAGE");
    QApplication application(argc, argv);
    TranslationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_translation.moc"
