// phonebook-bench-rss FILE [SEARCH...]: the data layer alone in a process,
// holding the table FILE open and doing what the windows do with it: the
// first page, the row count, a hundred random pages, the last page, each
// search given (by family name) and the list command after it. Prints the
// process's peak resident memory, "peak_rss_mb N".

#include "PeakRss.h"
#include "data/PhoneBook.h"
#include "platform/Error.h"
#include "platform/db/Table.h"

#include <QCoreApplication>

#include <cstdio>
#include <random>

namespace {

std::size_t readPage(const platform::db::Table& table, int first)
{
    std::size_t chars = 0;
    for (int row = first; row < std::min(first + 30, table.recordCount()); ++row)
        for (int field = 0; field < int(table.fieldNames().size()); ++field)
            chars += std::size_t(table.value(row, field).size());
    return chars;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: phonebook-bench-rss FILE [SEARCH...]\n");
        return 2;
    }
    const long before = bench::peakRssKb();
    std::size_t chars = 0;
    try {
        platform::db::Table table;
        phonebook::configureTable(table);
        table.setTableName(QString::fromLocal8Bit(argv[1]));
        table.open();
        chars += readPage(table, 0);
        std::mt19937_64 rng(3);
        for (int i = 0; i < 100; ++i)
            chars += readPage(table, std::uniform_int_distribution<int>(0, table.recordCount() - 1)(rng));
        chars += readPage(table, table.recordCount() - 30);
        for (int i = 2; i < argc; ++i) {
            table.setFilter(phonebook::searchFilter(phonebook::kFamily, QString::fromLocal8Bit(argv[i])));
            table.setFiltered(true);
            chars += readPage(table, 0);
            table.setFiltered(false);
            chars += readPage(table, 0);
        }
        std::fprintf(stderr, "phonebook-bench-rss: %d rows, %zu characters read; %.1f MB before opening\n",
                     table.recordCount(), chars, double(before) / 1024.0);
    } catch (const platform::Error& e) {
        std::fprintf(stderr, "phonebook-bench-rss: %s\n", e.message().toLocal8Bit().constData());
        return 1;
    }
    std::printf("peak_rss_mb %.1f\n", double(bench::peakRssKb()) / 1024.0);
    return 0;
}
