// phonebook-db import FILE [DIR]: add the entries of a vCard or CSV file to DIR/bank.db.

#include "tools/phonebook-db/Command.h"
#include "tools/phonebook-db/ContactFile.h"
#include "tools/phonebook-db/Progress.h"

#include "data/operations/Import.h"
#include "platform/Error.h"

#include <QCommandLineParser>
#include <QFile>
#include <QTextStream>

#include <cstdio>

namespace phonebook::tool {

namespace {

void declare(QCommandLineParser& parser)
{
    declareContactFileArguments(parser);
    parser.addOption({QStringLiteral("dry-run"), QStringLiteral("Say what would be added; write nothing.")});
}

int run(const QCommandLineParser& parser)
{
    const ContactFile file = contactFile(parser, "standard input");
    if (file.format == contacts::Format::Pdf)
        throw UsageError(QStringLiteral("a printable directory (pdf) can only be exported"));
    if (file.format == contacts::Format::Xlsx)
        throw UsageError(QStringLiteral("a spreadsheet (xlsx) can only be exported; a CSV file is read back exactly"));
    const QString table = tablePath(parser, 1);

    QFile input;
    if (!file.standardStream())
        contacts::openContactFile(input, file.path, file.name);
    else if (!input.open(stdin, QIODevice::ReadOnly))
        throw platform::Error(QStringLiteral("%1 could not be opened (%2)").arg(file.name, input.errorString()));

    ProgressLine progress(ProgressLine::Unit::Bytes);
    contacts::ImportOptions options;
    options.dryRun = parser.isSet(QStringLiteral("dry-run"));
    options.inputName = file.name;
    options.inputSize = file.standardStream() ? -1 : input.size();
    options.progress = progress.callback();
    const contacts::ImportReport report = contacts::importEntries(table, input, file.format, options);
    out() << report.summary() << '\n';
    return 0;
}

} // namespace

Command importCommand()
{
    return {"import", "Add the entries of a vCard or CSV file to bank.db.",
            "Adds the entries of FILE, a vCard (2.1, 3.0 or 4.0) or CSV file with a header\n"
            "row, to the phone book: one entry per telephone number, numbers kept as the\n"
            "add window keeps them, entries equal to one already there skipped. All in one\n"
            "transaction: a file that fails anywhere adds nothing. Ends with one summary\n"
            "line.",
            declare, 2, run};
}

} // namespace phonebook::tool
