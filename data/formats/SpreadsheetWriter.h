#pragma once

#include <QByteArrayView>
#include <QString>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace phonebook::contacts {

// Contacts as a spreadsheet workbook (xlsx), as a spreadsheet should open
// them: one row per entry under the titles the list window shows ("شماره
// تلفن", "نام", "نام خانوادگي", "آدرس"), the sheet right to left with the
// number at the right, every cell text (a number keeps its leading zero and
// never becomes 9.12E+09), the columns as wide as in the list window, the
// title row bold and kept in view. Written by libxlsxwriter in its
// constant-memory mode: each row goes to a temporary file as it is added,
// so memory stays flat however many entries there are. A sheet holds
// 1,048,575 entries below its titles; more go on to further sheets.
//
// Throws platform::Error.
class SpreadsheetWriter {
public:
    static constexpr qint64 kRowsPerSheet = 1048575;

    // `path` is the file libxlsxwriter makes (and truncates); `rowsPerSheet`
    // is lowered only by tests.
    explicit SpreadsheetWriter(const QString& path, qint64 rowsPerSheet = kRowsPerSheet);
    ~SpreadsheetWriter();
    SpreadsheetWriter(const SpreadsheetWriter&) = delete;
    SpreadsheetWriter& operator=(const SpreadsheetWriter&) = delete;

    // One entry, each field the table's UTF-8 text.
    void addRow(QByteArrayView num, QByteArrayView name, QByteArrayView family, QByteArrayView add);
    // Writes the workbook out. Without it nothing complete is written.
    void finish();

private:
    void startSheet();

    lxw_workbook* workbook_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
    lxw_format* title_ = nullptr;
    lxw_format* text_ = nullptr;
    qint64 rowsPerSheet_;
    qint64 row_ = 0; // the next row on the current sheet
    int sheets_ = 0;
    qint64 entries_ = 0;
};

} // namespace phonebook::contacts
