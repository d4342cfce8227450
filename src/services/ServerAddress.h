#pragma once

#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

// Where the register's server is: the parts an admin types in, and the
// connection URI stored in the settings. The URI never holds a password.
struct ServerAddress {
    QString host;
    int port = 5432;
    QString database;
    QString user;
    // A new address encrypts always, and a password login insists on channel
    // binding: a server that is not the real one cannot get the password by
    // asking for it in clear text. A URI read back keeps what it says.
    QString sslmode = QStringLiteral("require");
    // The URI's other parameters (sslrootcert, channel_binding, …) in their
    // order, decoded. Never a password.
    QVector<QPair<QString, QString>> parameters = {{QStringLiteral("channel_binding"), QStringLiteral("require")}};

    // The choices of sslmode, weakest first.
    static const QStringList& sslmodes();

    // postgresql://user@host:port/database?sslmode=…&…, every part
    // percent-encoded, an IPv6 address in brackets.
    QString uri() const;
    // The parts of such a URI; no value for text that is not one.
    static std::optional<ServerAddress> from_uri(const QString& uri);
    // A parameter's value; empty when the URI does not have it.
    QString parameter(const QString& name) const;
    // Sets a parameter in place, appends it, or removes it for an empty value.
    void set_parameter(const QString& name, const QString& value);
    bool operator==(const ServerAddress& other) const;
};
