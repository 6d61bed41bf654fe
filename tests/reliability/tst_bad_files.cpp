// Every kind of unusable "bank.db", tried through what the program does with
// its table: the open at start-up, a search, the delete, a save and the list
// command, each as its own handler. Each handler that fails shows one message
// that names the problem and changes nothing; the program goes on; nothing is
// created; a file it could not use ends as it was; and once the fault is gone
// the next save stores its entry, and a record a failed post left pending
// lands with it, each exactly once.

#include "data/PhoneBook.h"
#include "platform/Error.h"
#include "platform/db/Table.h"
#include "platform/db/TableFile.h"
#include "tests/reliability/BadFiles.h"
#include "testkit/TableActions.h"
#include "tests/support/TableFiles.h"
#include "tests/support/TempTable.h"

#include <QDir>
#include <QTest>

#include <functional>

using platform::db::Table;
using namespace reliability;
using namespace testing_support;

namespace {

Findings tryEveryPath(const FaultCase& c)
{
    Findings f;
    TempTable folder({}, false); // the working directory, no file yet
    BadFile bad(c.fault, folder.dir());
    if (c.permission && !bad.permissionsBind()) {
        f.skipped = QStringLiteral("the permissions do not stop this user");
        return f;
    }
    const QString file = platform::db::describeFile(bad.path());
    const FolderSnapshot initial = snapshotFolder(folder.dir());

    Table table;
    phonebook::configureTable(table);
    const Entry typed = typedEntry();
    const Entry resident = residentEntry();

    const std::vector<std::pair<QString, std::function<void()>>> handlers{
        {QStringLiteral("start-up"), [&] { table.open(); }},
        {QStringLiteral("search"),
         [&] {
             table.setFilter(phonebook::searchFilter(phonebook::kFamily, resident.family));
             table.setFiltered(true);
         }},
        {QStringLiteral("delete"),
         [&] {
             if (!table.isEmpty())
                 table.remove();
         }},
        {QStringLiteral("save"), [&] { saveEntry(table, typed); }},
        {QStringLiteral("list"),
         [&] {
             table.setFiltered(false);
             for (int row = 0; row < table.recordCount(); ++row)
                 for (int field = 0; field < table.fieldNames().size(); ++field)
                     table.value(row, field);
         }},
    };

    int messages = 0;
    for (const auto& [name, handler] : handlers) {
        const FolderSnapshot before = snapshotFolder(folder.dir());
        const QString message = errorOf(handler);
        if (message.isEmpty())
            continue;
        ++messages;
        f.notes << QStringLiteral("%1: %2").arg(name, message);
        if (c.usable)
            f.failures << QStringLiteral("%1 failed on a usable file: %2").arg(name, message);
        f.failures << faultsInFailure(c, name, message, file, before, snapshotFolder(folder.dir()));
    }
    if (!c.usable && messages == 0)
        f.failures << QStringLiteral("no handler said anything about the fault");
    if (c.untouched) {
        const QString change = describeChange(initial, snapshotFolder(folder.dir()));
        if (!change.isEmpty())
            f.failures << QStringLiteral("the unusable file or its folder changed: %1").arg(change);
    }
    if (!c.healable)
        return f;

    // The fault goes away; the user saves again.
    try {
        bad.heal();
    } catch (const std::exception& e) {
        f.failures << QStringLiteral("the fault could not be taken away: %1").arg(QString::fromLocal8Bit(e.what()));
        return f;
    }
    std::vector<Entry> expected = readTableFile(bad.path()).entries;
    if (table.state() == Table::State::Insert)
        expected.push_back(typed); // the failed post's record, still pending
    const Entry later{QStringLiteral("09357654321"), QStringLiteral("Reza"), QStringLiteral("Moradi"),
                        QStringLiteral("Shiraz")};
    expected.push_back(later);
    const QString message = errorOf([&] { saveEntry(table, later); });
    if (!message.isEmpty())
        f.failures << QStringLiteral("the save once the fault was gone failed: %1").arg(message);
    const FileContents after = readTableFile(bad.path());
    if (after.integrity != u"ok")
        f.failures << QStringLiteral("integrity check: %1").arg(after.integrity);
    if (after.entries != expected)
        f.failures << QStringLiteral("the file holds %1, expected %2").arg(describe(after.entries), describe(expected));
    if (c.usable && after.entries != std::vector<Entry>{typed, later})
        f.failures << QStringLiteral("on a usable file the delete and both saves should leave exactly the two saved");
    return f;
}

} // namespace

class BadFilesTest : public QObject {
    Q_OBJECT

private slots:
    void everyPathReportsAndKeepsTheFile_data() { addFaultRows(); }

    void everyPathReportsAndKeepsTheFile()
    {
        QFETCH(int, index);
        const FaultCase& c = faultCases()[std::size_t(index)];
        runAndReport([&] {
            return c.permission ? runWherePermissionsBind([&] { return tryEveryPath(c); }) : tryEveryPath(c);
        });
    }

    // SQLite opens no file at a path longer than its limit and says only
    // "unable to open database file", which was read as a matter of
    // permissions. Twelve Persian folder names make such a path.
    void aPathTooLongForSQLiteIsNamed()
    {
        TempTable folder({residentEntry()});
        QString deep = folder.dir();
        for (int i = 0; i < 12; ++i)
            deep += QStringLiteral("/دفترچه‌تلفن‌خانوادگی");
        QVERIFY(QDir().mkpath(deep));
        QVERIFY(QFile::rename(folder.path(), deep + "/bank.db")); // SQLite could not make it there
        QVERIFY(QDir::setCurrent(deep));
        Table table;
        phonebook::configureTable(table);
        const QString message = errorOf([&] { table.open(); });
        const QString saved = errorOf([&] { saveEntry(table, typedEntry()); });
        QVERIFY(QDir::setCurrent(folder.dir()));
        for (const QString& said : {message, saved}) {
            QVERIFY2(said.startsWith("Table1: \"bank.db\" in " + deep + " cannot be opened: its path is "), qPrintable(said));
            QVERIFY2(said.contains(" bytes long, and SQLite opens files at paths of at most 504 bytes"), qPrintable(said));
            QVERIFY2(!said.contains("permission"), qPrintable(said));
        }
    }
};

QTEST_GUILESS_MAIN(BadFilesTest)
#include "tst_bad_files.moc"
