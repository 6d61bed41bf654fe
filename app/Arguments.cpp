#include "app/Arguments.h"

#include "common/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace phonebook {

std::optional<int> handleArguments(int argc, char** argv)
{
    const QString program = QStringLiteral("phonebook");
    const QStringList arguments = cli::argumentsOf(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A phone book with a Persian, right-to-left interface. It keeps its entries in the\n"
                       "table file bank.db in the working directory, which it never creates (make an empty\n"
                       "one with: phonebook-db create). It takes no arguments."));
    const QCommandLineOption help = cli::helpOption();
    const QCommandLineOption version = cli::versionOption();
    parser.addOptions({help, version});

    // Parsed before any Qt application object exists: a QApplication would
    // look for a display first, and help must work without one.
    const bool parsed = parser.parse(arguments);
    if (parsed && !parser.isSet(help) && !parser.isSet(version) && parser.positionalArguments().isEmpty())
        return std::nullopt;

    // Only for the program's name in the help; needs no display.
    QCoreApplication app(argc, argv);
    const QString helpText = cli::helpText(parser, program);
    if (!parsed)
        return cli::usageError(program, cli::parseError(parser, arguments), helpText);
    if (!parser.positionalArguments().isEmpty())
        return cli::usageError(program,
                               QStringLiteral("unexpected argument '%1': the program takes none")
                                   .arg(parser.positionalArguments().first()),
                               helpText);
    if (parser.isSet(help))
        return cli::print(helpText);
    return cli::print(cli::versionLine(program) + u'\n');
}

} // namespace phonebook
