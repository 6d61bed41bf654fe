#pragma once

#include "testkit/CardDavServer.h"

#include <QProcess>
#include <QTemporaryDir>

namespace testing_support {

// Debian's Xandikos, a second real CardDAV server, run for a test: on
// 127.0.0.1 at a free port, its storage (a Git repository per collection) in
// a temporary folder. It asks for no credentials. Stopped when the object goes.
class Xandikos : public CardDavServer {
public:
    Xandikos();
    ~Xandikos() override;

    // Starts the server and waits until it listens; false (and error()) when
    // it does not start.
    bool start();
    QString error() const { return error_; }

    QString user() const override { return {}; }
    QString password() const override { return {}; }
    // http://127.0.0.1:PORT/user/contacts/NAME/ (--defaults makes /user/contacts/).
    QUrl url(const QString& collection) const override;
    // Read from the collection's Git repository at HEAD, with git.
    QMap<QString, QByteArray> cards(const QString& collection) const override;

private:
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
    QString store_; // the folder Xandikos serves
    QString error_;
};

} // namespace testing_support
