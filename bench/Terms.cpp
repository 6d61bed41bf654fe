/*
 * Picks the benchmark's search words from the table itself, so that each comes with the number of
 * entries it should find. The folded family names and their counts are read once, and every later
 * choice works on that list. The exact name and both prefixes are the ones whose counts lie
 * nearest to a share of the table, so the terms fit a table of another size. The missing name is
 * built from the exact one, which therefore has to be chosen first.
 */
#include "Terms.h"

#include "platform/db/Collation.h"
#include "platform/db/TableFile.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <limits>
#include <stdexcept>
#include <vector>

namespace bench {
namespace {

// Shares of the table's entries the exact search and the rare prefix find.
constexpr double kExactShare = 50.0 / 100000;
// Shares rather than counts: 10 entries of 100,000, but 2 of 20,000.
constexpr double kRareShare = 10.0 / 100000;

// Owns one read-only connection; copying is barred because both copies would close the same
// handle.
class Db {
public:
    explicit Db(const std::string& path)
    {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            throw std::runtime_error(path + ": " + sqlite3_errmsg(db_));
    }
    ~Db() { sqlite3_close(db_); }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // Every (text, count) row of a two-column query.
    std::vector<std::pair<std::string, std::int64_t>> rows(const std::string& sql,
                                                           const std::vector<std::string>& params = {})
    {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("terms: ") + sqlite3_errmsg(db_));
        // SQLite numbers parameters from 1, the vector from 0. SQLITE_TRANSIENT makes SQLite copy
        // the bytes at once.
        for (std::size_t i = 0; i < params.size(); ++i)
            sqlite3_bind_text(stmt, int(i) + 1, params[i].data(), int(params[i].size()), SQLITE_TRANSIENT);
        std::vector<std::pair<std::string, std::int64_t>> out;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            // A NULL column gives a null pointer and becomes an empty string. The length is asked
            // for after the text, since the text call may convert the value and change its size.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            out.emplace_back(text ? std::string(text, std::size_t(sqlite3_column_bytes(stmt, 0))) : std::string(),
                             sqlite3_column_int64(stmt, 1));
        }
        sqlite3_finalize(stmt);
        return out;
    }

private:
    sqlite3* db_ = nullptr;
};

// The (text, count) row whose count is nearest to `target`.
std::pair<std::string, std::int64_t> nearest(const std::vector<std::pair<std::string, std::int64_t>>& rows,
                                             double target)
{
    // What an empty list gives back: no text and a count of 0.
    std::pair<std::string, std::int64_t> best{{}, 0};
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const auto& row : rows) {
        const double distance = std::abs(double(row.second) - target);
        // Strictly nearer, so the first of two equally near rows stays: for a target of 5, a count
        // of 4 followed by one of 6 gives the 4.
        if (distance < bestDistance) {
            best = row;
            bestDistance = distance;
        }
    }
    return best;
}

// The first `count` characters of a UTF-8 text (all of it when shorter).
std::string firstCharacters(const std::string& text, int count)
{
    std::size_t at = 0;
    for (int n = 0; n < count && at < text.size(); ++n) {
        ++at;
        // Bytes of the form 10xxxxxx continue a character and are taken along, so no character is
        // cut in half. "نام" has two bytes a letter: a count of 2 gives its first four bytes.
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
    }
    return text.substr(0, at);
}

int characters(const std::string& text)
{
    int n = 0;
    // Counts the bytes that start a character: the six bytes of "نام" give 3.
    for (const char c : text)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

} // namespace

Terms chooseTerms(const std::string& path)
{
    Db db(path);
    const std::string folded =
        platform::db::foldedSqlExpression(platform::db::quoteIdentifier(QStringLiteral("family")));

    Terms terms;
    // The empty literal fills the text column that rows() reads first.
    terms.entries = db.rows("SELECT '', count(*) FROM bank").at(0).second;

    // Every folded family name with its entries, read from the search index
    // in its order (grouping by the indexed expression walks the index).
    const auto families = db.rows("SELECT " + folded + ", count(*) FROM bank WHERE " + folded +
                                  " IS NOT NULL GROUP BY " + folded);

    const auto exact = nearest(families, kExactShare * double(terms.entries));
    terms.exact = {QString::fromStdString(exact.first), exact.second};

    std::map<std::string, std::int64_t> shortPrefixes, longPrefixes;
    for (const auto& [family, count] : families) {
        const int length = characters(family);
        // A name "abcde" with 4 entries adds 4 to a, ab and abc among the short prefixes and to
        // abcd and abcde among the long ones. Names sharing a prefix add up to the number of
        // entries that prefix finds.
        for (int n = 1; n <= std::min(length, 6); ++n)
            (n <= 3 ? shortPrefixes : longPrefixes)[firstCharacters(family, n)] += count;
        // Three characters count as long too, and the loop has put them only among the short ones.
        if (length >= 3)
            longPrefixes[firstCharacters(family, 3)] += count;
    }
    const std::vector<std::pair<std::string, std::int64_t>> shortList(shortPrefixes.begin(), shortPrefixes.end());
    const std::vector<std::pair<std::string, std::int64_t>> longList(longPrefixes.begin(), longPrefixes.end());
    // A twentieth of the table: the target is 5,000 of 100,000 entries.
    const auto common = nearest(shortList, 0.05 * double(terms.entries));
    terms.prefixCommon = {QString::fromStdString(common.first) + u'*', common.second};
    const auto rare = nearest(longList, kRareShare * double(terms.entries));
    terms.prefixRare = {QString::fromStdString(rare.first) + u'*', rare.second};

    // A name like the exact one with one more letter: the search walks the
    // index right where the real names are, and finds none.
    for (const char* extra : {"ژ", "q", "x", "zz"}) {
        const std::string candidate = exact.first + extra;
        // The list holds folded names, so the candidate is folded before it is looked up, while
        // the term keeps the unfolded spelling.
        const std::string key = platform::db::foldForComparison(QString::fromStdString(candidate)).toStdString();
        // Binary search needs the list in ascending std::string order, which rests on the order
        // the query returns. Only the names are compared; the 0 merely completes the pair.
        if (!std::binary_search(families.begin(), families.end(), std::pair<std::string, std::int64_t>{key, 0},
                                [](const auto& a, const auto& b) { return a.first < b.first; })) {
            terms.miss = {QString::fromStdString(candidate), 0};
            break;
        }
    }
    // Reached with an empty text when all four candidates turned out to be real names.
    if (terms.miss.text.isEmpty())
        throw std::runtime_error("terms: found no family name that misses");
    return terms;
}

std::string describe(const Terms& terms)
{
    auto line = [](const char* what, const Term& term) {
        return std::string(what) + " '" + term.text.toStdString() + "' " + std::to_string(term.matches) +
               " matches\n";
    };
    return line("  exact         ", terms.exact) + line("  prefix common ", terms.prefixCommon) +
           line("  prefix rare   ", terms.prefixRare) + line("  miss          ", terms.miss);
}

} // namespace bench
