#pragma once

#include <QString>
#include <QPair>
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
    QString sslmode = QStringLiteral("prefer");
    // The URI's other parameters (sslrootcert, channel_binding, …) in their
    // order, decoded: kept though no dialog shows them. Never a password.
    QVector<QPair<QString, QString>> parameters;

    // The choices of sslmode, weakest first.
    static const QStringList& sslmodes();

    // postgresql://user@host:port/database?sslmode=…&…, every part
    // percent-encoded, an IPv6 address in brackets.
    QString uri() const;
    // The parts of such a URI; no value for text that is not one.
    static std::optional<ServerAddress> from_uri(const QString& uri);
    bool operator==(const ServerAddress& other) const;
};
