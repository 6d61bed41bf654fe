// Which phone book the table tool works on when it is given no folder: the
// current folder's bank.db when there is one, else the one the menu opens;
// every summary names the file, and a phone book that is not there is
// answered with the menu's, how to reach it, and then the command that makes
// one.

#include "tests/support/ProgramRun.h"
#include "tests/support/TempTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using testing_support::TempTable;

namespace {

using Run = testing_support::ProgramRun;

// A home of the test's own: HOME, and XDG_DATA_HOME as `dataHome` says
// ("unset", "relative" or "set": DIR/data).
struct Home {
    QTemporaryDir dir;
    QString dataHome;

    QString menuFolder() const
    {
        return dataHome == u"set" ? dir.path() + QStringLiteral("/data/phonebook")
                                  : dir.path() + QStringLiteral("/.local/share/phonebook");
    }
    QString menuFile() const { return menuFolder() + QStringLiteral("/bank.db"); }

    Run tool(const QStringList& args, const QString& workingDir) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        if (dataHome == u"unset")
            env.remove(QStringLiteral("XDG_DATA_HOME"));
        else if (dataHome == u"relative")
            env.insert(QStringLiteral("XDG_DATA_HOME"), QStringLiteral("data"));
        else
            env.insert(QStringLiteral("XDG_DATA_HOME"), dir.path() + QStringLiteral("/data"));
        return testing_support::runProgram(qEnvironmentVariable("PHONEBOOK_DB_TOOL"), args, workingDir, env);
    }

    void makeMenuPhoneBook() const
    {
        QVERIFY(QDir().mkpath(menuFolder()));
        const Run made = tool({QStringLiteral("create"), menuFolder()}, dir.path());
        QCOMPARE(made.exitCode, 0);
    }
};

QString vcard()
{
    return QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Alavi;Ali;;;\r\nTEL:0912\r\nEND:VCARD\r\n");
}

} // namespace

class WhichPhoneBookTest : public QObject {
    Q_OBJECT

private slots:
    // Each command given no folder, in a folder with its own bank.db, in one
    // without where the menu's exists, and where neither is there.
    void commandsWithoutAFolder_data()
    {
        QTest::addColumn<QString>("dataHome");
        QTest::addColumn<QString>("here"); // "table": the current folder holds a bank.db
        QTest::addColumn<bool>("menu");    // the menu's phone book exists
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("summary"); // HERE, MENU: the files; SOURCE: the contacts file
        for (const QString dataHome : {QStringLiteral("set"), QStringLiteral("unset"), QStringLiteral("relative")}) {
            const QByteArray on = dataHome.toUtf8();
            QTest::newRow(on + ": import here") << dataHome << "table" << true << QStringList{"import", "SOURCE"}
                                             << "added 1 entry from 1 card to HERE\n";
            QTest::newRow(on + ": import into the menu's") << dataHome << "" << true << QStringList{"import", "SOURCE"}
                                                        << "added 1 entry from 1 card to MENU\n";
        }
        QTest::newRow("dry run into the menu's") << "set" << "" << true << QStringList{"import", "--dry-run", "SOURCE"}
                                                 << "would add 1 entry from 1 card to MENU\n";
        QTest::newRow("check the menu's") << "set" << "" << true << QStringList{"check"} << "note: 0 entries\nsound: MENU\n";
        QTest::newRow("check here") << "set" << "table" << true << QStringList{"check"} << "note: 0 entries\nsound: HERE\n";
        QTest::newRow("index the menu's") << "set" << "" << true << QStringList{"index"}
                                          << "added 0 search indexes to MENU\n";
        QTest::newRow("export the menu's") << "set" << "" << true << QStringList{"export", "out.csv"}
                                           << "exported 0 entries from MENU to out.csv\n";
        QTest::newRow("back up the menu's") << "set" << "" << true << QStringList{"backup", "copy.db"}
                                            << "backed up 0 entries of MENU to copy.db\n";
        QTest::newRow("create the menu's") << "set" << "" << false << QStringList{"create"}
                                           << "created an empty phone book: MENU\n";
    }
    void commandsWithoutAFolder()
    {
        QFETCH(QString, dataHome);
        QFETCH(QString, here);
        QFETCH(bool, menu);
        QFETCH(QStringList, args);
        QFETCH(QString, summary);
        Home home{{}, dataHome};
        TempTable folder({}, here == u"table");
        QFile source(folder.dir() + QStringLiteral("/contacts.vcf"));
        QVERIFY(source.open(QIODevice::WriteOnly));
        source.write(vcard().toUtf8());
        source.close();
        args.replaceInStrings(QStringLiteral("SOURCE"), source.fileName());
        if (menu)
            home.makeMenuPhoneBook();
        else
            QVERIFY(QDir().mkpath(home.menuFolder())); // create makes no folder

        const Run run = home.tool(args, folder.dir());
        QCOMPARE(run.err, QString());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QString(summary).replace(QStringLiteral("HERE"), folder.path())
                              .replace(QStringLiteral("MENU"), home.menuFile()));
        // The other one is left alone: nothing appears where it was not meant.
        if (here != u"table")
            QVERIFY(!QFileInfo::exists(folder.path()));
        if (dataHome == u"relative")
            QVERIFY(!QFileInfo::exists(folder.dir() + QStringLiteral("/data")));
    }

    // No bank.db to be found: the message names the menu's phone book and how
    // to reach it, and only then the command that makes a new one.
    void notFound_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("menu"); // the menu's phone book exists
        QTest::addColumn<QString>("message");
        const QString elsewhere = QStringLiteral(
            "phonebook-db: \"bank.db\" in FOLDER was not found. The phone book the menu opens is MENU: start Phone Book "
            "from the menu, or phonebook in MENUDIR; phonebook-db takes it when DIR is left out in a folder without "
            "bank.db. Create a new, empty phone book there instead with: phonebook-db create \"FOLDER\"\n");
        const QString menusOwn = QStringLiteral(
            "phonebook-db: \"bank.db\" in MENUDIR was not found. It is the phone book the menu opens, made when Phone "
            "Book is first started from the menu. Create it now with: phonebook-db create \"MENUDIR\"\n");
        QTest::newRow("import into a folder without one") << QStringList{"import", "SOURCE", "FOLDER"} << true << elsewhere;
        QTest::newRow("export from a folder without one") << QStringList{"export", "x.csv", "FOLDER"} << true << elsewhere;
        QTest::newRow("check a folder without one") << QStringList{"check", "FOLDER"} << true
                                                    << QString(elsewhere).replace("phonebook-db: ", "problem: ")
                                                           + "not usable: FOLDER/bank.db\n";
        QTest::newRow("import, the menu's not made yet") << QStringList{"import", "SOURCE"} << false << menusOwn;
        QTest::newRow("export, the menu's not made yet") << QStringList{"export", "x.csv"} << false << menusOwn;
    }
    void notFound()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, menu);
        QFETCH(QString, message);
        Home home{{}, QStringLiteral("set")};
        TempTable folder({}, false);
        QFile source(folder.dir() + QStringLiteral("/contacts.vcf"));
        QVERIFY(source.open(QIODevice::WriteOnly));
        source.write(vcard().toUtf8());
        source.close();
        args.replaceInStrings(QStringLiteral("SOURCE"), source.fileName());
        args.replaceInStrings(QStringLiteral("FOLDER"), folder.dir());
        if (menu)
            home.makeMenuPhoneBook();

        const Run run = home.tool(args, folder.dir());
        QCOMPARE(run.exitCode, 1);
        const QString expected = QString(message)
                                     .replace(QStringLiteral("MENUDIR"), home.menuFolder())
                                     .replace(QStringLiteral("MENU"), home.menuFile())
                                     .replace(QStringLiteral("FOLDER"), folder.dir());
        QCOMPARE(run.out + run.err, expected);
        QVERIFY(!QFileInfo::exists(folder.path()));
    }

    // The tool's help says the rule, naming the menu's phone book.
    void helpSaysTheRule()
    {
        Home home{{}, QStringLiteral("set")};
        const Run run = home.tool({QStringLiteral("import"), QStringLiteral("--help")}, home.dir.path());
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.simplified().contains(
                     QStringLiteral("Without it: bank.db in the current folder when there is one, else the phone book "
                                    "the menu opens (%1).")
                         .arg(home.menuFile())),
                 qPrintable(run.out));
    }
};

QTEST_GUILESS_MAIN(WhichPhoneBookTest)
#include "tst_which_phone_book.moc"
