#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// The local cluster that libpq's environment points at (pg_virtualenv's
// throw-away one), found through pg_lsclusters by its port, stopped hard and
// started again by the fault tests. available() is false, with a reason,
// where it cannot be found or controlled.
class PgCluster {
public:
    PgCluster()
    {
        const QString port = qEnvironmentVariable("PGPORT", QStringLiteral("5432"));
        const QString host = qEnvironmentVariable("PGHOST");
        if (!host.isEmpty() && host != QLatin1String("localhost") && !host.startsWith(QLatin1Char('/'))) {
            reason_ = QStringLiteral("the server runs on another host: ") + host;
            return;
        }
        QProcess list;
        list.start(QStringLiteral("pg_lsclusters"), {QStringLiteral("--no-header")});
        if (!list.waitForFinished(10000) || list.exitStatus() != QProcess::NormalExit || list.exitCode() != 0) {
            reason_ = QStringLiteral("pg_lsclusters cannot be run");
            return;
        }
        for (const QString& line : QString::fromLocal8Bit(list.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            const QStringList cells = line.simplified().split(QLatin1Char(' '));
            // Ver Cluster Port Status Owner Datadir Logfile
            if (cells.size() >= 4 && cells.at(2) == port && cells.at(3).startsWith(QLatin1String("online"))) {
                version_ = cells.at(0);
                name_ = cells.at(1);
                return;
            }
        }
        reason_ = QStringLiteral("no running cluster on port %1 in pg_lsclusters").arg(port);
    }

    bool available() const { return !name_.isEmpty(); }
    const QString& why_not() const { return reason_; }

    // Like a power cut of the server: no shutdown checkpoint, connections cut.
    bool stop() { return control({QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("immediate")}); }
    // Returns once the server accepts connections again.
    bool start() { return control({QStringLiteral("start")}); }

private:
    bool control(const QStringList& action)
    {
        return QProcess::execute(QStringLiteral("pg_ctlcluster"), QStringList{version_, name_} + action) == 0;
    }

    QString version_;
    QString name_;
    QString reason_;
};
