#pragma once

#include "tests/support/MessageRecorder.h"
#include "tests/support/TempTable.h"

#include <memory>

namespace testing_support {

// The whole program as start-up builds it, over a temporary table: the five
// windows created in order, the main window shown and the table opened as the
// real start-up does, every message recorded.
class AppFixture {
public:
    explicit AppFixture(const std::vector<Entry>& entries = {}, bool createTable = true,
                        bool openTable = true);
    ~AppFixture();

    TempTable table;
    MessageRecorder messages;
};

} // namespace testing_support
