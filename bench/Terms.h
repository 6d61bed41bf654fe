#pragma once

// The search texts the benchmarks type, chosen from the table itself so that
// each one matches about the same share of the table's entries whatever its
// size: a step at ten million entries is compared with the same step at a
// hundred thousand, and a search finding fifty entries in one and fifty in
// the other would be a different search. The tables phonebook-bench-gen
// makes draw families under the same Zipf law at every size, so a family's
// share stays; the name nearest to a share may differ from size to size.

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
    Term exact;        // a family name with about 0.05% of the entries (50 in 100,000)
    Term prefixCommon; // a prefix of family names matching about 5% of the table
    Term prefixRare;   // a prefix of three or more letters matching about 0.01% (10 in 100,000)
    Term miss;         // a family name no entry has
};

// Reads the table file at `path` (an SQLite file with the search indexes) and
// picks the terms, comparing folded values as a search does. Throws
// std::runtime_error when the file cannot be read.
Terms chooseTerms(const std::string& path);

// One line per term, for the log.
std::string describe(const Terms& terms);

} // namespace bench
