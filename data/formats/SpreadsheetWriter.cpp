#include "data/formats/SpreadsheetWriter.h"

#include "data/formats/Utf8.h"
#include "platform/Error.h"

#include <QDir>
#include <QFile>

#include <xlsxwriter.h>

#include <string>

namespace phonebook::contacts {
namespace {

const char* const kSheetName = "دفترچه تلفن";

// The list window's columns, as it shows them from the right: titles and
// widths. The widths are its pixels in a spreadsheet's character widths
// (about seven pixels each, and the cell's margin).
struct Column {
    const char* title;
    double width;
};
constexpr Column kColumns[4] = {
    {"شماره تلفن", 14},
    {"نام", 15},
    {"نام خانوادگي", 18},
    {"آدرس", 45},
};

// What a spreadsheet cell holds at most.
constexpr qsizetype kCellCharacters = 32767;

[[noreturn]] void fail(lxw_error error)
{
    throw platform::Error(QStringLiteral("the workbook could not be written (%1)").arg(QString::fromUtf8(lxw_strerror(error))));
}

} // namespace

SpreadsheetWriter::SpreadsheetWriter(const QString& path, qint64 rowsPerSheet) : rowsPerSheet_(rowsPerSheet)
{
    // Each sheet's rows wait in a temporary file until the workbook is
    // written: in the temporary folder the user set, not beside the output.
    const QByteArray tmpdir = QFile::encodeName(QDir::tempPath());
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char*>(tmpdir.constData());
    workbook_ = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    if (!workbook_)
        throw platform::Error(QStringLiteral("the workbook could not be started"));
    title_ = workbook_add_format(workbook_);
    format_set_bold(title_);
    format_set_num_format(title_, "@");
    text_ = workbook_add_format(workbook_);
    // Text, so that what a user types into the sheet later stays as typed too.
    format_set_num_format(text_, "@");
    startSheet();
}

SpreadsheetWriter::~SpreadsheetWriter()
{
    // An unfinished workbook is written all the same by libxlsxwriter's only
    // way to free it; the caller throws the file away.
    if (workbook_)
        workbook_close(workbook_);
}

void SpreadsheetWriter::startSheet()
{
    ++sheets_;
    const std::string name = sheets_ == 1 ? std::string(kSheetName) : std::string(kSheetName) + " " + std::to_string(sheets_);
    sheet_ = workbook_add_worksheet(workbook_, name.c_str());
    if (!sheet_)
        throw platform::Error(QStringLiteral("the workbook could not be written (no sheet %1)").arg(sheets_));
    worksheet_right_to_left(sheet_);
    for (int c = 0; c < 4; ++c)
        worksheet_set_column(sheet_, lxw_col_t(c), lxw_col_t(c), kColumns[c].width, text_);
    for (int c = 0; c < 4; ++c)
        if (const lxw_error e = worksheet_write_string(sheet_, 0, lxw_col_t(c), kColumns[c].title, title_))
            fail(e);
    worksheet_freeze_panes(sheet_, 1, 0);
    row_ = 1;
}

void SpreadsheetWriter::addRow(QByteArrayView num, QByteArrayView name, QByteArrayView family, QByteArrayView add)
{
    if (row_ > rowsPerSheet_)
        startSheet();
    ++entries_;
    const QByteArrayView fields[4] = {num, name, family, add};
    for (int c = 0; c < 4; ++c) {
        if (fields[c].isEmpty())
            continue;
        // The XML inside a workbook takes well-formed UTF-8 only; another
        // program may have stored other bytes, which are shown replaced.
        QByteArray text = isValidUtf8(fields[c]) ? fields[c].toByteArray() : QString::fromUtf8(fields[c]).toUtf8();
        if (text.size() > kCellCharacters && QString::fromUtf8(text).size() > kCellCharacters)
            throw platform::Error(QStringLiteral("entry %1: its %2 is longer than a spreadsheet cell holds (%3 characters); "
                                                 "a CSV export keeps it whole")
                                      .arg(entries_)
                                      .arg(QString::fromUtf8(kColumns[c].title))
                                      .arg(kCellCharacters));
        if (const lxw_error e = worksheet_write_string(sheet_, lxw_row_t(row_), lxw_col_t(c), text.constData(), nullptr))
            fail(e);
    }
    ++row_;
}

void SpreadsheetWriter::finish()
{
    lxw_workbook* const workbook = workbook_;
    workbook_ = nullptr;
    if (const lxw_error e = workbook_close(workbook))
        fail(e);
}

} // namespace phonebook::contacts
