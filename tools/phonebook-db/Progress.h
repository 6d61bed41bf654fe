#pragma once

#include "data/operations/Import.h"

#include <QElapsedTimer>
#include <QString>

namespace phonebook::tool {

// Progress on standard error for work that takes longer than about a second,
// and only when standard error is a terminal: a line rewritten in place
// ("read 12.5 of 100.0 MB", "512000 of 1000000 entries", "500 of 10000 cards"),
// cleared at the end.
class ProgressLine {
public:
    enum class Unit { Bytes, Entries, Cards, Pages };

    explicit ProgressLine(Unit unit);
    ~ProgressLine();

    // Empty when standard error is not a terminal: then nothing is ever shown.
    contacts::Progress callback();

private:
    void show(qint64 done, qint64 total);

    Unit unit_;
    QElapsedTimer started_;
    bool shown_ = false;
};

} // namespace phonebook::tool
