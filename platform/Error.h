#pragma once

#include <QString>
#include <stdexcept>

namespace platform {

// The one exception type the layer raises. Its text is what the user reads in the
// default error handler's box, so it is always a whole sentence such as
// "Table1: Field 'add' not found".
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}

    const QString& message() const noexcept { return message_; }

private:
    QString message_;
};

} // namespace platform
