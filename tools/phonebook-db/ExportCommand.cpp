// phonebook-db export FILE [DIR]: write the entries of DIR/bank.db to a vCard, CSV, xlsx or PDF file.

#include "tools/phonebook-db/Command.h"
#include "tools/phonebook-db/ContactFile.h"
#include "tools/phonebook-db/Progress.h"
#include "tools/phonebook-db/SyncTies.h"

#include "data/operations/Directory.h"
#include "data/operations/Export.h"
#include "data/operations/OutputFile.h"
#include "data/operations/SpreadsheetExport.h"
#include "platform/Error.h"
#include "platform/db/FilterExpression.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <cstdio>

namespace phonebook::tool {

namespace {

// QCommandLineParser knows only the options added here, and run() asks for them by the same
// spelling; a name changed in one place has to change in the other.
void declare(QCommandLineParser& parser)
{
    declareContactFileArguments(parser);
    parser.addOption({QStringLiteral("vcard-version"), QStringLiteral("The vCard version written: 3.0 or 4.0 (3.0 by default, which every phone imports)."),
                      QStringLiteral("VERSION")});
    parser.addOption({QStringLiteral("filter"),
                      QStringLiteral("Only the entries a search filter passes, written as the search window writes one: "
                                     "family='Rezaei*'."),
                      QStringLiteral("EXPR")});
    parser.addOption({QStringLiteral("force"), QStringLiteral("Replace FILE when it exists.")});
}

// Arguments are checked before anything is exported, then the work goes one of two ways: straight
// to standard output, or through an OutputFile that is committed at the end. Mistakes leave as
// exceptions, UsageError for the command line and platform::Error for the output, so a return is a
// success.
int run(const QCommandLineParser& parser)
{
    const ContactFile file = contactFile(parser, "standard output");
    const QString table = tablePath(parser, 1);

    contacts::ExportOptions options;
    if (parser.isSet(QStringLiteral("vcard-version"))) {
        const QString version = parser.value(QStringLiteral("vcard-version"));
        // Giving the option at all is refused for other formats, even with the default value:
        // --vcard-version 3.0 with a CSV file is a usage error.
        if (file.format != contacts::Format::VCard)
            throw UsageError(QStringLiteral("--vcard-version is for vCard files"));
        // The text is compared exactly. "3.0" passes both tests and leaves options.vcardVersion at
        // its default, while "4" or "2.1" is refused.
        if (version == u"4.0")
            options.vcardVersion = contacts::VCardVersion::V4_0;
        else if (version != u"3.0")
            throw UsageError(QStringLiteral("vCard version '%1' is not one this tool writes: 3.0 or 4.0").arg(version));
    }
    if (parser.isSet(QStringLiteral("filter"))) {
        options.filter = parser.value(QStringLiteral("filter"));
        // Parsed only to find mistakes: the result is dropped and the text itself travels on in
        // options.filter. Done here, a bad filter is reported as a usage error naming --filter
        // before any output is opened.
        try {
            platform::db::parseFilterExpression(options.filter);
        } catch (const platform::Error& e) {
            throw UsageError(QStringLiteral("--filter: %1").arg(e.message()));
        }
    }
    // Entries a sync tied to one card are one person's card, numbers keeping their types.
    std::optional<SyncTies> ties;
    if (file.format == contacts::Format::VCard) {
        ties = SyncTies::besideTable(table);
        // options.ties points into the local above, which is why that is declared outside this
        // block: it has to live until the export is over. Where besideTable() finds nothing, the
        // pointer is null.
        options.ties = ties ? &*ties : nullptr;
    }
    ProgressLine progress(ProgressLine::Unit::Entries);
    options.progress = progress.callback();

    qint64 count = 0;
    // Shared by both destinations, and leaves its result in count for the summary line. A workbook
    // must not come this way: standard output refuses xlsx before calling it, and the file branch
    // sends xlsx to exportSpreadsheet().
    const auto write = [&](QIODevice& out) {
        count = file.format == contacts::Format::Pdf ? contacts::writeDirectory(table, out, options)
                                                     : contacts::exportEntries(table, out, file.format, options);
    };
    if (file.standardStream()) {
        if (file.format == contacts::Format::Xlsx)
            throw UsageError(QStringLiteral("a spreadsheet is written to a file of its own: FILE cannot be -"));
        QFile output;
        // A QFile opened on an existing FILE* leaves that handle open when it closes, so stdout
        // itself outlives this object.
        if (!output.open(stdout, QIODevice::WriteOnly))
            throw platform::Error(QStringLiteral("standard output could not be written (%1)").arg(output.errorString()));
        write(output);
        // Bytes may still sit in a buffer after write(), so a full disk or a closed pipe can first
        // show here. Without the check the summary would report an export that never arrived.
        if (!output.flush())
            throw platform::Error(QStringLiteral("standard output could not be written (%1)").arg(output.errorString()));
        // The summary goes where the file does not: the entries are on standard output.
        err() << "exported " << count << (count == 1 ? " entry" : " entries") << " from "
              << QDir::toNativeSeparators(table) << " to standard output\n";
        return 0;
    }
    contacts::OutputFile output(file.path, table, parser.isSet(QStringLiteral("force")));
    // libxlsxwriter opens its file by name: the very file behind the output.
    if (file.format == contacts::Format::Xlsx)
        count = contacts::exportSpreadsheet(table, output.openablePath(), options);
    else
        write(output.device());
    // Reached only when the export did not throw, and the summary only when the commit did not
    // either. Moving it before the write would break the promise that FILE is written whole or not
    // at all.
    output.commit();
    // Only a count of exactly 1 takes the singular: 0 gives "exported 0 entries".
    out() << "exported " << count << (count == 1 ? " entry" : " entries") << " from " << QDir::toNativeSeparators(table)
          << " to " << file.name << '\n';
    return 0;
}

} // namespace

// Hands declare and run over as functions. Both sit in the unnamed namespace, so other command
// files can use the same two names without a clash at link time.
Command exportCommand()
{
    return {"export", "Write the entries of bank.db to a vCard, CSV, spreadsheet or PDF file.",
            "Writes the entries of the phone book to FILE, as the program sees them at one\n"
            "moment: vCard (3.0 by default, or 4.0), one card per person: the entries with\n"
            "the same name, family name and address (and tied to one card by the sync,\n"
            "where it has synced) in one card with all their numbers, each with its type\n"
            "where the sync knows it, numbers beginning 00 written +; CSV (UTF-8 with a\n"
            "byte-order mark, header num,name,family,add, one row per entry; exact, for\n"
            "moving entries to another phone book), a spreadsheet workbook (xlsx: the list\n"
            "window's column titles, every cell text, so numbers keep their leading\n"
            "zeros), all in table order, or a printable\n"
            "A4 directory (PDF) sorted in Persian alphabetical order. An existing FILE is left as it is\n"
            "unless --force is given; FILE is written whole or not at all, never over the\n"
            "phone book or the files SQLite keeps beside it, never through a symbolic link.",
            declare, 2, run};
}

} // namespace phonebook::tool
