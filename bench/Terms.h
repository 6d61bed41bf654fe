#pragma once

// The search texts the benchmarks type, chosen from the table itself so that
// each one matches about as many entries as its benchmark says, whatever the
// table's size.

#include <QString>

#include <cstdint>
#include <string>

namespace bench {

struct Term {
    QString text;           // as typed into the search box (a trailing '*' for a prefix)
    std::int64_t matches = 0;
};

struct Terms {
    std::int64_t entries = 0;
    Term exact;        // a family name with about 50 entries
    Term prefixCommon; // a prefix of family names matching about 5% of the table
    Term prefixRare;   // a prefix of three or more letters matching about 10 entries
    Term miss;         // a family name no entry has
};

// Reads the table file at `path` (an SQLite file with the search indexes) and
// picks the terms, comparing folded values as a search does. Throws
// std::runtime_error when the file cannot be read.
Terms chooseTerms(const std::string& path);

// One line per term, for the log.
std::string describe(const Terms& terms);

} // namespace bench
