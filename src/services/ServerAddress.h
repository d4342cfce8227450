#pragma once

#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

// Where the register's server is: the parts an admin types in, and the
// connection URI stored in the settings. The URI never holds a password.
struct ServerAddress {
    // The first server; with more_hosts the first tried.
    QString host;
    int port = 5432;
    // Further servers with their ports (a standby that may take over), tried
    // in turn by libpq; empty for a single server.
    QVector<QPair<QString, int>> more_hosts;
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
    // percent-encoded, an IPv6 address in brackets. Several servers are
    // written host1:port1,host2:port2, and target_session_attrs=read-write is
    // added unless a value is given: libpq then takes the one that accepts
    // changes, not a standby that can only be read.
    QString uri() const;
    // The parts of such a URI; no value for text that is not one.
    static std::optional<ServerAddress> from_uri(const QString& uri);
    // A parameter's value; empty when the URI does not have it.
    QString parameter(const QString& name) const;
    // Sets a parameter in place, appends it, or removes it for an empty value.
    void set_parameter(const QString& name, const QString& value);
    // The servers as the dialog's host field shows them: "srv-a,srv-b:5433",
    // a port only where it is not `port`; an IPv6 address of a list in brackets.
    QString host_field() const;
    // host, port and more_hosts from such a text, `default_port` for servers
    // without one; false, with nothing changed, for text that is no such list.
    bool set_host_field(const QString& text, int default_port);
    // The names of all servers, the first first.
    QStringList host_names() const;
    bool operator==(const ServerAddress& other) const;
};
