/*
 * Reads contacts from a vCard or CSV input and adds one entry per telephone number to the
 * phone-book table, passing over entries the table or the input already holds. importEntries()
 * settles the encoding, builds the reader and opens the table; then, in one transaction, it
 * normalises each number, asks SeenEntries whether the entry is known and has it added if not.
 * ImportReport counts the outcomes and puts them into words. A dry run takes the same path, but
 * adds to a temporary table and rolls back. importContactFiles() runs this for a list of files,
 * opening each through openContactFile().
 */
#include "data/operations/Import.h"

#include "data/operations/ContactsTable.h"
#include "data/formats/CsvReader.h"
#include "data/formats/Encoding.h"
#include "data/operations/EntryHash.h"
#include "data/formats/FormatError.h"
#include "data/formats/PhoneNumber.h"
#include "data/formats/VCardReader.h"
#include "data/PhoneBookFile.h"
#include "platform/Error.h"
#include "platform/db/TableFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <array>
#include <memory>

namespace phonebook::contacts {
namespace {

QString counted(qint64 n, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// A prepared statement that is reset after every use.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql)
    {
        if (sqlite3_prepare_v3(db, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK)
            throw SQLite::Exception(db, sqlite3_errcode(db));
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* operator*() const { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// Readies a shared statement for its next use when the scope ends, by return or exception too.
// Bound texts point into the caller's fields without a copy, so the bindings must be cleared
// before those change.
class Reset {
public:
    explicit Reset(sqlite3_stmt* stmt) : stmt_(stmt) {}
    ~Reset()
    {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }

private:
    sqlite3_stmt* stmt_;
};

void check(sqlite3* db, int rc)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw SQLite::Exception(db, rc);
}

void exec(sqlite3* db, const std::string& sql)
{
    check(db, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr));
}

using Fields = std::array<QByteArray, 4>;

// Whether the row a statement stands on holds exactly `fields`.
bool rowEquals(sqlite3_stmt* stmt, const Fields& fields)
{
    // NULL compares equal to an empty field, in step with the hash, which also reads NULL as
    // empty. Otherwise a stored NULL would be found by its hash and still count as different.
    for (int i = 0; i < 4; ++i) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        const int size = sqlite3_column_bytes(stmt, i);
        if (QByteArrayView(text, text ? size : 0) != QByteArrayView(fields[i]))
            return false;
    }
    return true;
}

// The entries already in the table and those this input adds, found by a hash
// of the four fields and then compared field by field. The hashes live in a
// temporary table, which SQLite keeps on disk once it outgrows its cache, so
// the input's size does not become the process's.
class SeenEntries {
public:
    // Runs inside the caller's transaction, so the rows hashed here stay the ones later compared.
    // The order matters: the hash function must be registered before the INSERT that calls it, and
    // both temporary tables must exist before statements on them are prepared. The index comes
    // after the bulk fill, which is cheaper than keeping it up row by row. `db` must outlive the
    // object; `table` is used only here.
    SeenEntries(sqlite3* db, const ContactsTable& table, bool dryRun)
        : db_(db), dryRun_(dryRun)
    {
        registerEntryHash(db);
        exec(db, "DROP TABLE IF EXISTS temp.phonebook_seen; DROP TABLE IF EXISTS temp.phonebook_pending;"
                 "CREATE TEMP TABLE phonebook_seen(h INTEGER NOT NULL, r INTEGER NOT NULL, fresh INTEGER NOT NULL);"
                 "CREATE TEMP TABLE phonebook_pending(num, name, family, \"add\");");
        exec(db, "INSERT INTO temp.phonebook_seen SELECT " + std::string(kEntryHashFunction) + "(" + table.quotedFields +
                     "), rowid, 0 FROM main." + table.quotedTable);
        exec(db, "CREATE INDEX temp.phonebook_seen_h ON phonebook_seen(h)");
        find_ = std::make_unique<Statement>(db, "SELECT r, fresh FROM temp.phonebook_seen WHERE h = ?");
        remember_ = std::make_unique<Statement>(db, "INSERT INTO temp.phonebook_seen VALUES (?, ?, 1)");
        stored_ = std::make_unique<Statement>(db, "SELECT " + table.quotedFields + " FROM main." + table.quotedTable +
                                                      " WHERE rowid = ?");
        pending_ = std::make_unique<Statement>(db, "SELECT num, name, family, \"add\" FROM temp.phonebook_pending "
                                                   "WHERE rowid = ?");
        insert_ = std::make_unique<Statement>(db, dryRun ? std::string("INSERT INTO temp.phonebook_pending VALUES (?,?,?,?)")
                                                         : "INSERT INTO main." + table.quotedTable + " (" +
                                                               table.quotedFields + ") VALUES (?,?,?,?)");
    }

    ~SeenEntries()
    {
        // The statements are finalised before their tables are dropped. After a dry run's rollback
        // the tables are already gone, hence IF EXISTS; errors are ignored, as a destructor must
        // not throw.
        find_.reset();
        remember_.reset();
        stored_.reset();
        pending_.reset();
        insert_.reset();
        sqlite3_exec(db_, "DROP TABLE IF EXISTS temp.phonebook_seen; DROP TABLE IF EXISTS temp.phonebook_pending",
                     nullptr, nullptr, nullptr);
    }

    enum class Seen { No, InTable, InInput };

    // Looks up the rows with this hash and compares each in full, so a collision costs a read but
    // never passes for a match. The first equal row decides between InTable and InInput.
    Seen find(const Fields& fields, std::int64_t hash)
    {
        sqlite3_stmt* find = **find_;
        Reset resetFind(find);
        sqlite3_bind_int64(find, 1, hash);
        int rc;
        while ((rc = sqlite3_step(find)) == SQLITE_ROW) {
            const std::int64_t row = sqlite3_column_int64(find, 0);
            const bool fresh = sqlite3_column_int(find, 1) != 0;
            // Row ids are unique only within their own table: in a dry run, id 1 may be both a
            // stored row and the first pending one, and `fresh` tells which is meant.
            sqlite3_stmt* read = fresh && dryRun_ ? **pending_ : **stored_;
            // Declared inside the loop, so that the statement is reset before the next round binds
            // to it; SQLite refuses to bind to one still standing on a row.
            Reset resetRead(read);
            sqlite3_bind_int64(read, 1, row);
            const int found = sqlite3_step(read);
            check(db_, found);
            if (found == SQLITE_ROW && rowEquals(read, fields))
                return fresh ? Seen::InInput : Seen::InTable;
        }
        // The loop also ends when a step fails. Without this check such a failure would read as
        // No, and the entry could be added twice.
        check(db_, rc);
        return Seen::No;
    }

    void add(const Fields& fields, std::int64_t hash)
    {
        sqlite3_stmt* insert = **insert_;
        {
            Reset reset(insert);
            for (int i = 0; i < 4; ++i)
                sqlite3_bind_text(insert, i + 1, fields[i].constData(), int(fields[i].size()), SQLITE_STATIC);
            check(db_, sqlite3_step(insert));
        }
        sqlite3_stmt* remember = **remember_;
        Reset reset(remember);
        sqlite3_bind_int64(remember, 1, hash);
        // Read before `remember` runs, since that is an insert too and would replace the last row
        // id with its own.
        sqlite3_bind_int64(remember, 2, sqlite3_last_insert_rowid(db_));
        check(db_, sqlite3_step(remember));
    }

private:
    sqlite3* db_;
    bool dryRun_;
    std::unique_ptr<Statement> find_, remember_, stored_, pending_, insert_;
};

std::unique_ptr<ContactSource> sourceFor(QIODevice& input, Format format, const QByteArray& encoding, bool forced)
{
    if (format == Format::VCard)
        return std::make_unique<VCardReader>(input, encoding, forced);
    if (format == Format::Csv)
        return std::make_unique<CsvReader>(input, encoding, forced);
    throw platform::Error(QStringLiteral("only vCard and CSV files can be imported"));
}

// Under --strict a line passed over refuses the input, as it did before
// cards were read one by one.
void refuseWhatWasPassedOver(const ReadNotes& notes)
{
    if (notes.notProperties.count)
        throw FormatError(notes.notProperties.first.first(), QStringLiteral("not a vCard property line (it has no \":\")"));
    if (notes.outsideCards.count)
        throw FormatError(notes.outsideCards.first.first(),
                          QStringLiteral("text outside a card (a card begins with BEGIN:VCARD)"));
}

} // namespace

// Builds the sentence piece by piece and leaves out the kinds of skipped input that counted zero.
// With 2 cards, 3 entries added and 1 found in the table, it reads "added 3 entries from 2 cards;
// skipped 1 already in the table".
QString ImportReport::summary(const QString& table) const
{
    const bool cards = format == Format::VCard;
    QString out = QStringLiteral("%1 %2 from %3")
                      .arg(QLatin1String(dryRun ? "would add" : "added"), counted(added, "entry", "entries"),
                           cards ? counted(contacts, "card", "cards") : counted(contacts, "row", "rows"));
    if (!table.isEmpty())
        out += QStringLiteral(" to ") + table;
    if (!notes.legacyEncoding.isEmpty())
        out += QStringLiteral(", read as %1%2")
                   .arg(QString::fromLatin1(notes.legacyEncoding), QLatin1String(encodingDetected ? " (detected)" : ""));
    QStringList skipped;
    if (inTable)
        skipped.append(QStringLiteral("%1 already in the table").arg(inTable));
    if (repeated)
        skipped.append(QStringLiteral("%1 repeated in the file").arg(repeated));
    if (unreadable) {
        QString reasons = unreadableFirst.join(u", ");
        // Only the first few reasons are kept: with 3 kept of 7 unreadable, the list ends in " and
        // 4 more".
        if (unreadable > unreadableFirst.size())
            reasons += QStringLiteral(" and %1 more").arg(unreadable - unreadableFirst.size());
        skipped.append(QStringLiteral("%1 that could not be read (%2)")
                           .arg(cards ? counted(unreadable, "card", "cards") : counted(unreadable, "row", "rows"), reasons));
    }
    if (withoutNumber.count)
        skipped.append(QStringLiteral("%1 without a telephone number %2")
                           .arg(cards ? counted(withoutNumber.count, "card", "cards")
                                      : counted(withoutNumber.count, "row", "rows"),
                                withoutNumber.text()));
    if (badNumbers.count)
        skipped.append(QStringLiteral("%1 that %2 not a telephone number %3")
                           .arg(counted(badNumbers.count, "number", "numbers"),
                                QLatin1String(badNumbers.count == 1 ? "is" : "are"), badNumbers.text()));
    if (!skipped.isEmpty())
        out += QStringLiteral("; %1 %2").arg(QLatin1String(dryRun ? "would skip" : "skipped"), skipped.join(u", "));
    QStringList passed;
    if (notes.notProperties.count)
        passed.append(QStringLiteral("%1 that %2 not a vCard property %3")
                          .arg(counted(notes.notProperties.count, "line", "lines"),
                               QLatin1String(notes.notProperties.count == 1 ? "is" : "are"), notes.notProperties.text()));
    if (notes.outsideCards.count)
        passed.append(QStringLiteral("%1 outside a card %2")
                          .arg(counted(notes.outsideCards.count, "line", "lines"), notes.outsideCards.text()));
    if (!passed.isEmpty())
        out += QStringLiteral("; passed over %1").arg(passed.join(u", "));
    if (extensions.count)
        out += QStringLiteral("; left out the extension of %1 %2")
                   .arg(counted(extensions.count, "number", "numbers"), extensions.text());
    return out;
}

ImportReport importEntries(const QString& tablePath, QIODevice& input, Format format, const ImportOptions& options)
{
    ImportReport report;
    report.format = format;
    report.dryRun = options.dryRun;
    if (!canBeImported(format))
        throw platform::Error(QStringLiteral("only vCard and CSV files can be imported"));

    // The encoding of undeclared text: the one given, or, where the bytes
    // are not all UTF-8, the code page they are detected to be in.
    QByteArray encoding;
    // True only for an encoding the caller named; a detected one is handed to the reader with
    // false.
    bool forced = false;
    if (!options.encoding.isEmpty()) {
        const std::optional<QByteArray> named = encodingNamed(options.encoding);
        if (!named)
            throw platform::Error(QStringLiteral("'%1' is not an encoding this program reads").arg(options.encoding));
        encoding = *named;
        forced = true;
    } else {
        try {
            const SniffedEncoding sniffed = sniffEncoding(input);
            if (!sniffed.utf8 && sniffed.legacy) {
                encoding = *sniffed.legacy;
                report.encodingDetected = true;
            }
        } catch (const platform::Error& e) {
            throw platform::Error(QStringLiteral("%1: %2").arg(options.inputName, e.message()));
        }
    }
    const std::unique_ptr<ContactSource> source = sourceFor(input, format, encoding, forced);

    // A dry run only reads, so it works on a file it may not change too.
    ContactsTable table = options.dryRun ? openForReading(tablePath) : openForWriting(tablePath);
    sqlite3* db = table.db->getHandle();
    // True from a successful BEGIN until the COMMIT or ROLLBACK succeeds. If COMMIT fails, the
    // handlers below still roll back; if BEGIN fails, there is nothing to undo.
    bool open = false;
    try {
        // IMMEDIATE: the entries compared against are the ones the added
        // entries join; no other writer slips in between. A dry run only reads.
        exec(db, options.dryRun ? "BEGIN" : "BEGIN IMMEDIATE");
        open = true;
        SeenEntries seen(db, table, options.dryRun);

        QElapsedTimer sinceProgress;
        sinceProgress.start();
        Contact contact;
        Fields fields;
        while (source->next(contact)) {
            if (options.progress && sinceProgress.elapsed() >= 100) {
                options.progress(source->bytesRead(), options.inputSize);
                sinceProgress.restart();
            }
            // Checked at each contact, so a strict import need not read the whole input before it
            // refuses a line.
            if (options.strict)
                refuseWhatWasPassedOver(source->notes());
            if (!contact.unreadable.isEmpty()) {
                if (options.strict)
                    throw platform::Error(contact.unreadable);
                if (report.unreadableFirst.size() < LineList::kShown)
                    report.unreadableFirst.append(contact.unreadable);
                ++report.unreadable;
                continue;
            }
            ++report.contacts;
            if (contact.numbers.isEmpty()) {
                report.withoutNumber.add(contact.line);
                continue;
            }
            // These three are shared by all of the contact's numbers; the loop below changes only
            // the number. A contact with 3 numbers, of which one is malformed and one already
            // stored, gives 1 added, 1 in badNumbers and 1 in inTable.
            fields[1] = contact.name.toUtf8();
            fields[2] = contact.family.toUtf8();
            fields[3] = contact.add.toUtf8();
            for (const Contact::Number& written : contact.numbers) {
                QString extension;
                const std::optional<QString> number = normalisedNumber(written.text, &extension);
                if (!number) {
                    report.badNumbers.add(written.line);
                    continue;
                }
                // Counted before the lookup, so a number whose entry turns out to be known is
                // counted here too.
                if (!extension.isEmpty())
                    report.extensions.add(written.line);
                fields[0] = number->toUtf8();
                // The stored rows were hashed by the same function through SQL, on the same four
                // fields in the same order. A change to one side alone would let duplicates
                // through.
                const std::int64_t hash = entryHash(fields[0], fields[1], fields[2], fields[3]);
                switch (seen.find(fields, hash)) {
                case SeenEntries::Seen::InTable: ++report.inTable; break;
                case SeenEntries::Seen::InInput: ++report.repeated; break;
                case SeenEntries::Seen::No:
                    // Remembered at once, so the same entry further on in this input is found as
                    // InInput.
                    seen.add(fields, hash);
                    ++report.added;
                    break;
                }
            }
        }
        // The last call of next() may have read on past the last contact, and lines noted then
        // have not been checked in the loop.
        if (options.strict)
            refuseWhatWasPassedOver(source->notes());
        report.notes = source->notes();
        if (options.progress)
            options.progress(source->bytesRead(), options.inputSize);
        // No added entry is kept unless this line succeeds: an exception before it undoes them
        // all.
        exec(db, options.dryRun ? "ROLLBACK" : "COMMIT");
        open = false;
    } catch (const FormatError& e) {
        if (open)
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw platform::Error(QStringLiteral("%1: %2").arg(options.inputName, e.message()));
    } catch (const SQLite::Exception& e) {
        if (open)
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        // An engine error is described with the table's path; the other two handlers put the
        // input's name in front of the message.
        throw platform::Error(platform::db::describeEngineError(e, tablePath, fileWording()));
    } catch (const platform::Error& e) {
        if (open)
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw platform::Error(QStringLiteral("%1: %2").arg(options.inputName, e.message()));
    }
    return report;
}

void openContactFile(QFile& input, const QString& path, const QString& name)
{
    // Opened without waiting for a writer, then looked at through the very
    // descriptor that is read, so nothing put in its place between a look
    // and the opening gets past.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, since the calls that build the message may change errno.
        const int error = errno;
        throw platform::Error(
            QStringLiteral("%1 could not be opened (%2)").arg(name, QString::fromLocal8Bit(std::strerror(error))));
    }
    struct stat found {};
    if (::fstat(fd, &found) != 0 || !S_ISREG(found.st_mode)) {
        ::close(fd);
        throw platform::Error(QStringLiteral("%1 is not a regular file").arg(name));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // With AutoCloseHandle the descriptor belongs to `input` once this succeeds and is closed with
    // it; when it fails, this function closes it. Non-blocking mode was cleared just before, as it
    // was wanted only for the opening.
    if (!input.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw platform::Error(QStringLiteral("%1 could not be opened (%2)").arg(name, input.errorString()));
    }
}

// Imports the files one after another, each committed on its own. When the third of five fails,
// the first two stay imported, the last two are not tried, and the error begins with the lines of
// the first two. An empty list gives an empty text.
QString importContactFiles(const QString& tablePath, const QStringList& files)
{
    QStringList done;
    const auto line = [&](const QString& file, const QString& text) {
        return files.size() == 1 ? text : QFileInfo(file).fileName() + QStringLiteral(": ") + text;
    };
    for (const QString& file : files) {
        try {
            const std::optional<Format> format = formatOfFileName(file);
            if (!format || !canBeImported(*format))
                throw platform::Error(QStringLiteral("%1 is neither a vCard (.vcf) nor a CSV (.csv) file")
                                          .arg(QFileInfo(file).fileName()));
            QFile input;
            openContactFile(input, file, QFileInfo(file).fileName());
            ImportOptions options;
            options.inputName = QFileInfo(file).fileName();
            done.append(line(file, importEntries(tablePath, input, *format, options).summary()));
        } catch (const platform::Error& e) {
            if (done.isEmpty())
                throw;
            throw platform::Error(done.join(u'\n') + u'\n' + e.message());
        }
    }
    return done.join(u'\n');
}

} // namespace phonebook::contacts
