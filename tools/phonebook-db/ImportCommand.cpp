// phonebook-db import FILE [DIR]: add the entries of a vCard or CSV file to DIR/bank.db.

#include "tools/phonebook-db/Command.h"
#include "tools/phonebook-db/ContactFile.h"
#include "tools/phonebook-db/Progress.h"

#include "data/formats/Encoding.h"
#include "data/operations/Import.h"
#include "platform/Error.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <cstdio>

namespace phonebook::tool {

namespace {

// The first two options name no value, so they are plain flags that run() tests with isSet(); the
// encoding has a value name and takes the argument after it.
void declare(QCommandLineParser& parser)
{
    declareContactFileArguments(parser);
    parser.addOption({QStringLiteral("dry-run"), QStringLiteral("Say what would be added; write nothing.")});
    parser.addOption({QStringLiteral("strict"),
                      QStringLiteral("Add nothing when any card or row cannot be read, instead of passing it over.")});
    parser.addOption({QStringLiteral("encoding"),
                      QStringLiteral("The encoding of text that declares none, such as windows-1256 or windows-1252 "
                                     "(by default UTF-8 where the text is valid UTF-8, otherwise the code page told "
                                     "from the bytes)."),
                      QStringLiteral("NAME")});
}

// Refuses what cannot be imported, checks the encoding's name, opens the input and only then hands
// everything to importEntries(). A mistake in the arguments therefore ends the command before the
// phone book is touched.
int run(const QCommandLineParser& parser)
{
    const ContactFile file = contactFile(parser, "standard input");
    // contactFile() also serves the export, so it can answer with formats that are only ever
    // written. Both are turned away here, before any input is opened.
    if (file.format == contacts::Format::Pdf)
        throw UsageError(QStringLiteral("a printable directory (pdf) can only be exported"));
    if (file.format == contacts::Format::Xlsx)
        throw UsageError(QStringLiteral("a spreadsheet (xlsx) can only be exported; a CSV file is read back exactly"));
    const QString table = tablePath(parser, 1);
    QString encoding;
    if (parser.isSet(QStringLiteral("encoding"))) {
        encoding = parser.value(QStringLiteral("encoding"));
        // Only asks whether the name is known; the importer is given the name itself. Checking now
        // means a misspelt encoding is a usage error and does not surface halfway through reading.
        if (!contacts::encodingNamed(encoding))
            throw UsageError(QStringLiteral("--encoding: '%1' is not an encoding this tool reads (such as UTF-8, "
                                            "windows-1256, windows-1252, ISO-8859-6)")
                                 .arg(encoding));
    }

    QFile input;
    // openContactFile() gives no result to test here, whereas open() on stdin reports failure by
    // returning false, which has to be turned into an exception by hand.
    if (!file.standardStream())
        contacts::openContactFile(input, file.path, file.name);
    else if (!input.open(stdin, QIODevice::ReadOnly))
        throw platform::Error(QStringLiteral("%1 could not be opened (%2)").arg(file.name, input.errorString()));

    ProgressLine progress(ProgressLine::Unit::Bytes);
    contacts::ImportOptions options;
    options.dryRun = parser.isSet(QStringLiteral("dry-run"));
    options.strict = parser.isSet(QStringLiteral("strict"));
    options.encoding = encoding;
    options.inputName = file.name;
    // Standard input may be a pipe, whose length cannot be known beforehand, so -1 stands in for
    // the size. A named file is already open here and can be asked.
    options.inputSize = file.standardStream() ? -1 : input.size();
    options.progress = progress.callback();
    // The options hold the progress callback and the input is read through a reference, so
    // progress and input both have to stay alive until this returns.
    const contacts::ImportReport report = contacts::importEntries(table, input, file.format, options);
    out() << report.summary(QDir::toNativeSeparators(table)) << '\n';
    // The exit code does not look at the report: cards or rows passed over are told in the output,
    // and only an exception ends the command differently.
    return 0;
}

} // namespace

// The help text describes rules that importEntries() and the options above carry out; a change in
// either has to be followed here, since nothing checks one against the other.
Command importCommand()
{
    return {"import", "Add the entries of a vCard or CSV file to bank.db.",
            "Adds the entries of FILE, a vCard (2.1, 3.0 or 4.0) or CSV file with a header\n"
            "row, to the phone book: one entry per telephone number, numbers kept as the\n"
            "add window keeps them (an extension after a number left out), entries equal\n"
            "to one already there skipped. A card or row that cannot be read is passed\n"
            "over and named with its line and reason, and the rest is added; with --strict\n"
            "it adds nothing instead. A file that is no vCard or CSV at all adds nothing.\n"
            "Text is read as UTF-8 where it is valid UTF-8, in a card's CHARSET where it\n"
            "declares one, and otherwise in the code page told from the bytes (Windows-1256,\n"
            "Windows-1252, ISO-8859-6 ...), or in the one --encoding names. All in one\n"
            "transaction. Ends with one summary line, which names the encoding where it\n"
            "was not UTF-8.",
            declare, 2, run};
}

} // namespace phonebook::tool
