#include "tools/phonebook-db/ContactFile.h"

#include "tools/phonebook-db/Command.h"

#include <QCommandLineParser>
#include <QDir>

namespace phonebook::tool {

void declareContactFileArguments(QCommandLineParser& parser)
{
    parser.addOption({QStringLiteral("format"),
                      QStringLiteral("The file's format: vcard, csv or, to export, xlsx or pdf (required when FILE is -; "
                                     "otherwise told by FILE's extension: .vcf or .vcard, .csv, .xlsx, .pdf)."),
                      QStringLiteral("FORMAT")});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The contact file; - for the standard stream."),
                                 QStringLiteral("FILE"));
    declareTableArgument(parser);
}

ContactFile contactFile(const QCommandLineParser& parser, const char* streamName)
{
    const QStringList arguments = parser.positionalArguments();
    if (arguments.isEmpty() || arguments[0].isEmpty())
        throw UsageError(QStringLiteral("no FILE given"));
    ContactFile file;
    const QString& given = arguments[0];
    const bool stream = given == u"-";
    if (!stream)
        file.path = QDir::current().absoluteFilePath(given);
    file.name = stream ? QString::fromLatin1(streamName) : given;

    std::optional<contacts::Format> format;
    if (parser.isSet(QStringLiteral("format"))) {
        format = contacts::formatNamed(parser.value(QStringLiteral("format")));
        if (!format)
            throw UsageError(QStringLiteral("unknown format '%1': vcard, csv, xlsx or pdf")
                                 .arg(parser.value(QStringLiteral("format"))));
    } else if (stream) {
        throw UsageError(QStringLiteral("FILE - needs --format: vcard or csv, or pdf to export"));
    } else {
        format = contacts::formatOfFileName(given);
        if (!format)
            throw UsageError(QStringLiteral("cannot tell the format of '%1' from its name: give --format, or name it "
                                            ".vcf, .vcard, .csv, .xlsx or .pdf")
                                 .arg(given));
    }
    file.format = *format;
    return file;
}

} // namespace phonebook::tool
