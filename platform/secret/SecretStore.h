#pragma once

#include "platform/Error.h"

#include <QMap>
#include <QString>

#include <optional>

namespace platform::secret {

// There is no secret store to ask, or it failed: no session bus, no Secret
// Service on it, the secret kept in a keyring that stayed locked. The message
// says which.
class Unavailable : public Error {
public:
    using Error::Error;
};

// Secrets kept in the desktop's secret store (the Secret Service, through
// libsecret), found again by a schema's name and a few attributes. Each call
// is one round trip on the session bus, made and waited for.
class SecretStore {
public:
    using Attributes = QMap<QString, QString>;

    explicit SecretStore(QString schema) : schema_(std::move(schema)) {}

    // The secret kept under `attributes`, or nothing when none is. Throws
    // Unavailable.
    std::optional<QString> lookup(const Attributes& attributes) const;
    // Keeps `secret` under `attributes` in the default collection (the login
    // keyring), replacing one kept there before; `label` is what the desktop's
    // keyring manager shows. Throws Unavailable.
    void store(const QString& label, const Attributes& attributes, const QString& secret) const;

private:
    QString schema_;
};

} // namespace platform::secret
