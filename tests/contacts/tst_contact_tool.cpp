// phonebook-db import, export and backup run as a user runs them: exit codes,
// the one summary line, refused files leaving the table byte for byte, the
// standard streams, --force, and a backup taken while another program writes.

#include "ContactTesting.h"

#include "data/sync/SyncBook.h"

#include "data/operations/Backup.h"
#include "tests/support/TableFiles.h"

#include <QProcess>
#include <QTest>
#include <QThread>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <atomic>

#include <sys/stat.h>
#include <unistd.h>

using namespace contact_testing;
using testing_support::Entry;
using testing_support::insertFiller;
using testing_support::TempTable;

namespace {

// CONTACT_SAMPLES has to be a string literal set by the build: the preprocessor puts it beside "/"
// and the two join at compile time. The name is read as Latin-1, so sample names stay ASCII.
QString sample(const char* name)
{
    return QStringLiteral(CONTACT_SAMPLES "/") + QLatin1String(name);
}

// A file that cannot be opened gives the same empty array as an empty file, so this tells
// something only when compared with content that is not empty.
QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Each test makes a TempTable of its own and runs the tool in that table's folder, so relative
// names such as out.csv land there and the tests share no state and need no order. The slots
// ending in _data fill the rows that the slot of the same name fetches, once per row. The last
// test calls backupTable directly instead, because it has to act between two steps of the copy.
class ContactToolTest : public QObject {
    Q_OBJECT

private slots:
    // The summary is compared whole, counts and line numbers included, so a change to the sample
    // file or to the wording must be made here too. Five entries from four cards: a card with
    // several numbers gives an entry for each.
    void importSaysWhatItAdded()
    {
        TempTable table;
        const ToolRun run = runTool({"import", sample("android-2.1.vcf")}, table.dir());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, "added 5 entries from 4 cards to " + table.path().toUtf8()
                              + "; skipped 1 card without a telephone number "
                                "(line 52); left out the extension of 1 number (line 65)\n");
        QCOMPARE(run.err, QString()); // no progress when standard error is no terminal
        // The count the summary claims is held against what the table really has.
        QCOMPARE(table.entries().size(), size_t(5));
    }

    // Every way an import can fail: exit code, the message, and the table file
    // (and its journal) exactly as before.
    void refusedImportChangesNothing_data()
    {
        // Exit code 2 stands for a command line that is refused, 1 for a file that is. The message
        // is a part of standard error, not the whole of it.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("strict: broken quoted-printable")
            << QStringList{"import", "--strict", sample("broken-qp.vcf")} << 1
            << "broken-qp.vcf: line 3: broken quoted-printable";
        QTest::newRow("strict: unterminated card")
            << QStringList{"import", "--strict", sample("unterminated.vcf")} << 1
            << "unterminated.vcf: line 6: the card that begins here has no END:VCARD";
        QTest::newRow("strict: CSV quote") << QStringList{"import", "--strict", sample("bad-quote.csv")} << 1
                                           << "bad-quote.csv: line 3:";
        QTest::newRow("strict: not UTF-8 as told")
            << QStringList{"import", "--strict", "--encoding", "utf-8", sample("not-utf8.csv")} << 1 << "not valid UTF-8";
        QTest::newRow("no card at all") << QStringList{"import", sample("not-a-vcard.vcf")} << 1
                                        << "not-a-vcard.vcf: line 1: not a vCard file";
        QTest::newRow("no header known") << QStringList{"import", sample("unknown-header.csv")} << 1
                                         << "unknown-header.csv: line 1: the header names no column";
        // The sample itself is a readable one, so the encoding's name is the one thing left to
        // refuse.
        QTest::newRow("unknown encoding") << QStringList{"import", "--encoding", "klingon", sample("google.csv")} << 2
                                          << "--encoding: 'klingon' is not an encoding";
        QTest::newRow("encoding that is not ASCII's") << QStringList{"import", "--encoding", "UTF-16", sample("google.csv")}
                                                      << 2 << "--encoding: 'UTF-16' is not an encoding";
        // The format given outweighs the extension: a .csv file is read as vCard and fails at its
        // first line.
        QTest::newRow("CSV as vCard") << QStringList{"import", "--format", "vcard", sample("google.csv")} << 1
                                      << "line 1: not a vCard file";
        QTest::newRow("missing file") << QStringList{"import", "nothing-here.vcf"} << 1 << "nothing-here.vcf could not be opened";
        // The one row that succeeds. An empty message is contained in any text, so here the exit
        // code and the untouched table are what is checked.
        QTest::newRow("dry run") << QStringList{"import", "--dry-run", sample("google.csv")} << 0 << "";
        QTest::newRow("no FILE") << QStringList{"import"} << 2 << "no FILE given";
        // Refused by the name alone, with exit code 2; a file that is looked for and not found
        // gives 1, as in the row "missing file".
        QTest::newRow("unknown extension") << QStringList{"import", "contacts.txt"} << 2 << "cannot tell the format";
        QTest::newRow("stdin without a format") << QStringList{"import", "-"} << 2 << "FILE - needs --format";
        QTest::newRow("unknown format") << QStringList{"import", "--format", "xml", "a.vcf"} << 2 << "unknown format 'xml'";
        QTest::newRow("pdf") << QStringList{"import", "a.pdf"} << 2 << "can only be exported";
        QTest::newRow("too many arguments") << QStringList{"import", "a.vcf", ".", "x"} << 2 << "too many arguments";
    }

    // The table starts with one entry, so that a loss would show as well as an addition.
    void refusedImportChangesNothing()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        TempTable table({{"1", "a", "b", "c"}});
        const QByteArray before = fileState(table.path());
        const ToolRun run = runTool(args, table.dir());
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        // A usage error prints the usage after its message, so lines are counted for exit code 1
        // alone.
        if (exitCode == 1)
            QCOMPARE(run.err.count(u'\n'), 1); // one line
        QCOMPARE(fileState(table.path()), before);
    }

    // Without --strict a card that cannot be read costs only itself: the
    // others are added, exit code 0, the summary names it.
    void importPassesOverWhatCannotBeRead()
    {
        TempTable table;
        const ToolRun run = runTool({"import", sample("unterminated.vcf")}, table.dir());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, "added 1 entry from 1 card to " + table.path().toUtf8()
                              + "; skipped 1 card that could not be read (line 6: the "
                                "card that begins here has no END:VCARD)\n");
        QCOMPARE(table.entries().size(), size_t(1));
        // The sample that is refused above as strict UTF-8 is read once its encoding is named, and
        // the summary then says which encoding was used.
        const ToolRun legacy = runTool({"import", "--encoding", "windows-1256", sample("not-utf8.csv")}, table.dir());
        QCOMPARE(legacy.exitCode, 0);
        QCOMPARE(legacy.out, "added 1 entry from 1 row to " + table.path().toUtf8() + ", read as windows-1256\n");
    }

    // Only a regular file is read: a named pipe held the tool at its opening
    // until some program wrote to it, a link to /dev/zero at its reading,
    // for ever. One line, exit code 1, the table as it was.
    void importRefusesWhatIsNoRegularFile_data()
    {
        // The kind chooses what the test puts at cards.vcf in place of a file.
        QTest::addColumn<QString>("kind");
        QTest::newRow("a named pipe") << "fifo";
        QTest::newRow("a link to /dev/zero") << "zero";
        QTest::newRow("a folder") << "folder";
    }
    void importRefusesWhatIsNoRegularFile()
    {
        QFETCH(QString, kind);
        TempTable table({{"1", "a", "b", "c"}});
        const QString cards = table.dir() + QStringLiteral("/cards.vcf");
        // mkfifo takes the bytes of a path as the file system spells it, not a QString.
        const QByteArray path = QFile::encodeName(cards);
        if (kind == u"fifo")
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        else if (kind == u"zero")
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), cards));
        else
            QVERIFY(QDir().mkdir(cards));
        // Taken after the pipe, link or folder is made, so what follows is the tool's doing alone.
        const QByteArray before = fileState(table.path());
        const ToolRun run = runTool({"import", "cards.vcf"}, table.dir());
        // Compared whole: the name appears as it was given on the command line, and neither usage
        // nor progress comes with it.
        QCOMPARE(run.err, QStringLiteral("phonebook-db: cards.vcf is not a regular file\n"));
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(fileState(table.path()), before);
    }

    // A dry run reads the table only: a file the user may not change is fine.
    void dryRunOnAReadOnlyFile()
    {
        TempTable table({{"1", "a", "b", "c"}});
        // All write permissions go, the owner's too, so a run that needs to write must fail.
        QFile::setPermissions(table.path(), QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        const QByteArray before = fileState(table.path());
        const ToolRun dry = runTool({"import", "--dry-run", sample("google-legacy.csv")}, table.dir());
        QCOMPARE(dry.exitCode, 0);
        // The same counts as a real import, but "would add" for "added".
        QCOMPARE(dry.out, "would add 1 entry from 1 row to " + table.path().toUtf8() + '\n');
        QCOMPARE(fileState(table.path()), before);
        if (::geteuid() != 0) { // root writes whatever the permissions say
            const ToolRun real = runTool({"import", sample("google-legacy.csv")}, table.dir());
            QCOMPARE(real.exitCode, 1);
            QVERIFY2(real.err.contains("read-only"), qPrintable(real.err));
            QCOMPARE(fileState(table.path()), before);
        }
        // The owner may write again before TempTable goes out of scope.
        QFile::setPermissions(table.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // Where the summary goes depends on what standard output carries: import prints it there,
    // while export to - fills standard output with the contacts and puts the summary on standard
    // error, so that a pipe receives nothing but the file.
    void standardStreams()
    {
        TempTable table;
        QFile csv(sample("phonebook-export.csv"));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        // The third argument is what the tool reads from standard input. A - has no extension to
        // tell the format by, hence --format.
        const ToolRun in = runTool({"import", "--format", "csv", "-"}, table.dir(), csv.readAll());
        QCOMPARE(in.exitCode, 0);
        QVERIFY2(in.out.startsWith("added 3 entries from 5 rows"), in.out.constData());
        const ToolRun out = runTool({"export", "--format", "csv", "-"}, table.dir());
        QCOMPARE(out.exitCode, 0);
        // The export opens with the UTF-8 byte order mark and ends its lines with CR LF. The
        // escape \xBF stops before the n because n is no hexadecimal digit; a header beginning
        // with a to f would be swallowed by it.
        QVERIFY(out.out.startsWith("\xEF\xBB\xBFnum,name,family,add\r\n09121234567,"));
        QCOMPARE(out.err, "exported 3 entries from " + table.path() + " to standard output\n");
    }

    // A table made by the sqlite3 tool, spelled its own way, with a column more.
    void tableMadeByTheSqliteTool()
    {
        // With false the bank table is not made beforehand; otherwise the CREATE TABLE below would
        // fail on a table that exists.
        TempTable table({}, false);
        QProcess sqlite;
        // SQLite compares column names without regard to case, so NUM and Name are still num and
        // name. ADD is an SQL keyword and must be quoted. The INSERT names no columns and
        // therefore gives all five values, note included.
        sqlite.start("sqlite3", {table.path(), "CREATE TABLE BANK(NUM text, Name text, FAMILY text, \"ADD\" text, note);"
                                              "INSERT INTO BANK VALUES('09121234567','علی','رضایی','خیابان آزادی، کوچه ۱۲، تهران، ایران','x');"});
        QVERIFY(sqlite.waitForFinished());
        QCOMPARE(sqlite.exitCode(), 0);
        const ToolRun run = runTool({"import", sample("android-2.1.vcf")}, table.dir());
        QCOMPARE(run.exitCode, 0);
        // The sample holds five entries, as the first test shows; one is the row just inserted, so
        // 4 are added and 1 is skipped.
        QVERIFY2(run.out.startsWith("added 4 entries from 4 cards to " + table.path().toUtf8() + "; skipped 1 already in the table"),
                 run.out.constData());
        // The one row made by sqlite3 and the 4 imported ones: 5.
        const ToolRun out = runTool({"export", "x.vcf"}, table.dir());
        QCOMPARE(out.exitCode, 0);
        QCOMPARE(out.out, "exported 5 entries from " + table.path().toUtf8() + " to x.vcf\n");
    }

    // The sync's bookkeeping ties entries to cards: export gives each card's
    // entries as one card, their numbers with the types the card has (an
    // entry of the same person tied to no card joins it), two cards of the
    // same name stay two, and nothing is written beside the table when
    // there is no bookkeeping.
    void exportFollowsTheSyncsTies()
    {
        // Four entries of one name, told apart by number. The ties below refer to them by their
        // place here, 1 to 4; the third, 09350000000, is left untied on purpose.
        TempTable table({{"09121234567", "Ali", "Rezaei", ""},
                         {"02188776655", "Ali", "Rezaei", ""},
                         {"09350000000", "Ali", "Rezaei", ""},
                         {"09360000000", "Ali", "Rezaei", ""}});
        const QString book = phonebook::sync::SyncBook::pathFor(table.path());
        // Without ties the name alone groups the entries, so all four go into one card.
        const ToolRun untied = runTool({"export", "-", "--format", "vcard"}, table.dir());
        QCOMPARE(untied.exitCode, 0);
        QCOMPARE(untied.out.count("BEGIN:VCARD"), 1);
        QVERIFY(!QFile::exists(book));
        {
            // The inner block closes the bookkeeping before the tool is started on it.
            phonebook::sync::SyncBook sync(book);
            // Ties entries 1 and 2 to this card. The second number is written with spaces and
            // under an item1. group, so the export must still match 021 8877 6655 to the entry
            // 02188776655 to find its types.
            sync.putCard({"/c/1.vcf", "\"e1\"",
                          "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Rezaei;Ali;;;\r\nTEL;TYPE=CELL:09121234567\r\n"
                          "item1.TEL;TYPE=WORK,VOICE:021 8877 6655\r\nEND:VCARD\r\n",
                          {{1, {}}, {2, {}}}});
            // Ties entry 4 to a card in the 2.1 style, where the type stands bare as HOME without
            // TYPE=.
            sync.putCard({"/c/2.vcf", "\"e2\"",
                          "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Rezaei;Ali\r\nTEL;HOME:09360000000\r\nEND:VCARD\r\n",
                          {{4, {}}}});
        }
        const ToolRun tied = runTool({"export", "-", "--format", "vcard"}, table.dir());
        QCOMPARE(tied.exitCode, 0);
        QCOMPARE(tied.out.count("BEGIN:VCARD"), 2);
        // Entry 3 joins the first card, after the tied numbers and without a type, since no card
        // gives it one. The types come out in lower case and the numbers as the table has them.
        QVERIFY2(tied.out.contains("TEL;TYPE=cell:09121234567\r\nTEL;TYPE=work,voice:02188776655\r\nTEL:09350000000\r\n"
                                   "END:VCARD\r\n"),
                 tied.out.constData());
        // The bare HOME of version 2.1 comes out as TYPE=home.
        QVERIFY2(tied.out.contains("TEL;TYPE=home:09360000000\r\nEND:VCARD\r\n"), tied.out.constData());
    }

    void exportNeverOverwritesUnasked()
    {
        TempTable table({{"1", "a", "b", "c"}});
        QFile existing(table.dir() + "/out.csv");
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("keep me");
        // Closing writes the text out, so the tool finds a file with content.
        existing.close();
        ToolRun run = runTool({"export", "out.csv"}, table.dir());
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("exists already"), qPrintable(run.err));
        QCOMPARE(bytesOf(existing.fileName()), QByteArray("keep me"));
        run = runTool({"export", "--force", "out.csv"}, table.dir());
        QCOMPARE(run.exitCode, 0);
        // The whole file is compared, so nothing of the old content may remain.
        QCOMPARE(bytesOf(existing.fileName()), QByteArray("\xEF\xBB\xBFnum,name,family,add\r\n1,a,b,c\r\n"));
        // No temporary file is left beside it.
        QCOMPARE(QDir(table.dir()).entryList({"out.csv*"}, QDir::Files | QDir::Hidden), QStringList{"out.csv"});
    }

    void exportUsage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("vCard version") << QStringList{"export", "--vcard-version", "2.1", "a.vcf"} << 2 << "2.1";
        QTest::newRow("version for CSV") << QStringList{"export", "--vcard-version", "3.0", "a.csv"} << 2
                                         << "--vcard-version is for vCard files";
        // Refused while the command line is read, exit code 2: a filter has a grammar of its own,
        // and this condition is not part of it.
        QTest::newRow("filter that is SQL") << QStringList{"export", "--filter", "name='a' OR 1=1", "a.csv"} << 2
                                            << "--filter: Invalid filter expression";
        // Well formed, so it passes the command line and fails with exit code 1 once the field is
        // looked up.
        QTest::newRow("filter on no field") << QStringList{"export", "--filter", "colour='red'", "a.csv"} << 1
                                            << "Field 'colour' not found";
        QTest::newRow("stdout without a format") << QStringList{"export", "-"} << 2 << "needs --format";
        // The second argument is the folder of the phone book, not of the export.
        QTest::newRow("no table") << QStringList{"export", "a.csv", "no-such-folder"} << 1 << "no-such-folder does not exist";
    }

    void exportUsage()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        TempTable table({{"1", "a", "b", "c"}});
        const ToolRun run = runTool(args, table.dir());
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        // The rows write to these two names, and a refused export must leave neither behind.
        QVERIFY(!QFile::exists(table.dir() + "/a.csv") && !QFile::exists(table.dir() + "/a.vcf"));
    }

    // Two refusals that differ: writing over the phone book itself is refused even with --force,
    // whereas another existing file is refused only until --force is given.
    void backupRefusesTheSourceAndExistingFiles()
    {
        TempTable table({{"1", "a", "b", "c"}});
        const QByteArray before = fileState(table.path());
        ToolRun run = runTool({"backup", "bank.db"}, table.dir());
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("is the phone book itself"), qPrintable(run.err));
        // A link has another name but leads to the same file, so comparing names would not be
        // enough to keep the source from being overwritten.
        QVERIFY(QFile::link(table.path(), table.dir() + "/link.db"));
        run = runTool({"backup", "--force", "link.db"}, table.dir());
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("is the phone book itself"), qPrintable(run.err));
        QCOMPARE(fileState(table.path()), before);

        // The same file name in another folder is not the source. The copy is called bank.db so
        // that the folder can be given to check as a phone book below.
        QDir(table.dir()).mkdir("copies");
        QFile existing(table.dir() + "/copies/bank.db");
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("old");
        existing.close();
        run = runTool({"backup", "copies/bank.db"}, table.dir());
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(bytesOf(existing.fileName()), QByteArray("old"));
        run = runTool({"backup", "--force", "copies/bank.db"}, table.dir());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, "backed up 1 entry of " + table.path().toUtf8() + " to copies/bank.db\n");
        // Neither a temporary file nor a journal stays beside the copy.
        QCOMPARE(QDir(table.dir() + "/copies").entryList(QDir::Files | QDir::Hidden), QStringList{"bank.db"});
        // The copy is a phone book the tool finds sound.
        run = runTool({"check", "copies"}, table.dir());
        QVERIFY2(run.exitCode == 0, run.out.constData());
    }

    // Another program saves one entry after another while the backup runs: the
    // copy holds the entries of one moment, 1 to k, whole and sound.
    void backupWhileAnotherProgramWrites_data()
    {
        QTest::addColumn<QString>("journal");
        QTest::newRow("rollback journal") << "DELETE";
        QTest::newRow("write-ahead log") << "WAL";
    }

    void backupWhileAnotherProgramWrites()
    {
        QFETCH(QString, journal);
        TempTable table;
        table.exec(QStringLiteral("PRAGMA journal_mode = ") + journal);
        // Enough entries that the copy takes a while and the writer gets its chance during it.
        insertFiller(table.path(), 20000, 40, 80);
        // Both are shared between the two threads: the test sets stop and the writer reads it, the
        // writer sets written and the test reads it.
        std::atomic<bool> stop{false};
        std::atomic<int> written{0};
        QThread* writer = QThread::create([&] {
            // The thread has a connection of its own. When the file is locked it waits up to 5000
            // ms instead of failing at once.
            SQLite::Database db(table.path().toStdString(), SQLite::OPEN_READWRITE, 5000);
            SQLite::Statement insert(db, R"(INSERT INTO bank (num, name, family, "add") VALUES (?, 'writer', '', ''))");
            // The upper bound ends the loop even if stop is never set.
            for (int i = 1; !stop && i < 100000; ++i) {
                // No transaction is opened, so each insert commits by itself. The statement must
                // be reset before it can be bound again, and written is raised after the commit,
                // so a number seen by the test is already in the file.
                insert.bind(1, std::to_string(i));
                insert.exec();
                insert.reset();
                written = i;
                // Saves far faster than a person makes them, yet leaving the
                // file free between two of them, as every writer does.
                QThread::usleep(500);
            }
        });
        writer->start();
        // The backup starts once ten entries are committed, which is what makes k >= 10 below
        // certain rather than a matter of timing.
        while (written < 10)
            QThread::msleep(1);
        const ToolRun run = runTool({"backup", "copy.db"}, table.dir());
        // The writer is ended before the first check: a failing QCOMPARE returns from the test,
        // and the thread would go on using stop, written and table, which live on this stack.
        stop = true;
        writer->wait();
        delete writer;
        QCOMPARE(run.exitCode, 0);

        SQLite::Database copy((table.dir() + "/copy.db").toStdString(), SQLite::OPEN_READONLY);
        QCOMPARE(copy.execAndGet("PRAGMA integrity_check").getString(), std::string("ok"));
        const int filler = copy.execAndGet("SELECT count(*) FROM bank WHERE name = 'filler'").getInt();
        QCOMPARE(filler, 20000);
        const int k = copy.execAndGet("SELECT count(*) FROM bank WHERE name = 'writer'").getInt();
        // num is text, and as text '9' ranks above '10', hence the cast. coalesce gives 0 when the
        // copy has no entry of the writer, where max gives null.
        const int highest = copy.execAndGet("SELECT coalesce(max(CAST(num AS INTEGER)), 0) FROM bank WHERE name = 'writer'").getInt();
        // The writer counts up by one, so a copy with 57 of its entries must have 57 as the
        // highest; a highest of 58 would mean one had been lost on the way.
        QCOMPARE(highest, k); // 1 to k, none missing
        QVERIFY(k >= 10);
        QVERIFY2(run.out.startsWith(QByteArray("backed up ") + QByteArray::number(20000 + k) + " entries"), run.out.constData());
    }

    // A writer that commits between every two steps of the backup, where a
    // commit makes an online backup without a read transaction of its own
    // start over: the copy is still made in one pass, and holds the file as
    // it was when the backup began. (A writer saving without a pause had kept
    // such a backup from finishing.)
    void backupIsTheFileOfOneMoment()
    {
        // Works inside the test's own process: the progress function given to backupTable runs
        // between the steps of the copy, which puts a commit at exactly that point without threads
        // or timing.
        TempTable table;
        // The write-ahead log lets the writer commit while the backup is still reading; with a
        // rollback journal the insert in the progress function would wait for a backup that is
        // itself waiting for that function.
        table.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
        insertFiller(table.path(), 20000, 200, 400);
        SQLite::Database writer(table.path().toStdString(), SQLite::OPEN_READWRITE, 5000);
        SQLite::Statement insert(writer, R"(INSERT INTO bank (num, name, family, "add") VALUES (?, 'writer', '', ''))");
        int steps = 0;
        int written = 0;
        qint64 before = 0;
        bool wentBack = false;
        QString error;
        try {
            const qint64 entries = phonebook::contacts::backupTable(
                table.path(), table.dir() + "/copy.db", false, [&](qint64 done, qint64 total) {
                    // wentBack stays true once progress has failed to grow. For example, pages
                    // done of 100, 200, 100 set it at the third call, as a copy that starts over
                    // would.
                    ++steps;
                    wentBack = wentBack || done <= before;
                    before = done;
                    // Bounded, so that a backup that starts over still ends.
                    if (done < total && written < 100) {
                        insert.bind(1, std::to_string(++written));
                        insert.exec();
                        insert.reset();
                    }
                });
            // The count returned is that of the copy, without the entries saved meanwhile.
            QCOMPARE(entries, qint64(20000));
        } catch (const platform::Error& e) {
            error = e.message();
        }
        // Compared outside the try block, so that a failed backup shows its own message.
        QCOMPARE(error, QString());
        QVERIFY2(written >= 2, "the copy was made in one step: a writer between steps was never tried");
        QVERIFY2(!wentBack, "the backup started over");
        // Every step but the last saves one entry, so 5 steps go with 4 entries. After 100 entries
        // the writer stops, and a copy that needs more than 101 steps would fail here.
        QVERIFY2(steps <= written + 1, qPrintable(QString::number(steps)));

        SQLite::Database copy((table.dir() + "/copy.db").toStdString(), SQLite::OPEN_READONLY);
        QCOMPARE(copy.execAndGet("PRAGMA integrity_check").getString(), std::string("ok"));
        QCOMPARE(copy.execAndGet("SELECT count(*) FROM bank WHERE name = 'filler'").getInt(), 20000);
        // The writer's first entry came after the first step, later than the moment the copy
        // stands for, so none may be in it.
        QCOMPARE(copy.execAndGet("SELECT count(*) FROM bank WHERE name = 'writer'").getInt(), 0);
        // And every entry the writer saved meanwhile is in the phone book.
        QCOMPARE(writer.execAndGet("SELECT count(*) FROM bank WHERE name = 'writer'").getInt(), written);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(ContactToolTest)
#include "tst_contact_tool.moc"
