#pragma once

#include "data/formats/Format.h"

#include <QString>

class QCommandLineParser;

namespace phonebook::tool {

// What import and export share: the FILE argument (or "-" for standard input
// or output) and the format it is in, from --format or FILE's extension.
void declareContactFileArguments(QCommandLineParser& parser);

struct ContactFile {
    QString path;     // absolute; empty for "-"
    QString name;     // how messages name it: the path as given, or "standard input"/"standard output"
    contacts::Format format;
    bool standardStream() const { return path.isEmpty(); }
};

// Throws UsageError when FILE is missing, or the format is neither given nor
// told by the extension.
ContactFile contactFile(const QCommandLineParser& parser, const char* streamName);

} // namespace phonebook::tool
