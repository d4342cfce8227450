// An office with a streaming standby: the primary stops while a workstation
// saves, the standby is promoted, and the workstation carries on with it
// through the address that names both servers. The two servers are clusters
// of this test's own (Debian's pg_createcluster inside pg_virtualenv), never
// the server the other tests share.
#include "common/AppError.h"
#include "db/PgDatabase.h"
#include "services/ServerAddress.h"
#include "services/SupplierService.h"

#include "PgTestSupport.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QtTest>

#include <memory>
#include <optional>
#include <pwd.h>
#include <unistd.h>

namespace {

const QString kLost = QString::fromUtf8("Die Verbindung zum Server ist unterbrochen: ");
constexpr int kToolTimeoutMs = 60000;

// A port nobody listens on now; the kernel picks it, so parallel tests do not meet.
int free_port()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

struct ToolResult {
    bool ok = false;
    QString output;
};

ToolResult run_tool(const QString& program, const QStringList& arguments,
                    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(kToolTimeoutMs);
    ToolResult result;
    result.output = QString::fromLocal8Bit(process.readAll());
    result.ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!result.ok)
        result.output = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ") +
                        result.output;
    return result;
}

// A primary and its standby, made with Debian's cluster tools in a folder of
// their own; both are stopped and dropped again at the end, whatever happened.
class StandbyPair {
public:
    StandbyPair()
        : version_(qEnvironmentVariable("PGVERSION")),
          tag_(QString::number(QCoreApplication::applicationPid()))
    {
        if (qEnvironmentVariable("PG_CLUSTER_CONF_ROOT").isEmpty() || version_.isEmpty()) {
            reason_ = QStringLiteral("not inside pg_virtualenv: no clusters of our own");
            return;
        }
        for (const char* tool : {"pg_createcluster", "pg_ctlcluster", "pg_dropcluster", "pg_basebackup"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                reason_ = QString::fromLatin1(tool) + QStringLiteral(" is missing");
                return;
            }
        if (!dir_.isValid()) {
            reason_ = QStringLiteral("no temporary folder");
            return;
        }
        QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                               QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                               QFileDevice::ReadOther | QFileDevice::ExeOther);
        // As root the clusters run as postgres, which owns their folder.
        if (::geteuid() == 0) {
            const passwd* postgres = ::getpwnam("postgres");
            if (!postgres || ::chown(QFile::encodeName(dir_.path()).constData(), postgres->pw_uid, postgres->pw_gid)) {
                reason_ = QStringLiteral("no user postgres to own the clusters");
                return;
            }
        }
        primary_port_ = free_port();
        standby_port_ = free_port();
        while (standby_port_ == primary_port_)
            standby_port_ = free_port();
        available_ = true;
    }
    ~StandbyPair()
    {
        for (const QString& name : made_) {
            run_tool(QStringLiteral("pg_ctlcluster"), {QStringLiteral("--mode"), QStringLiteral("immediate"), version_,
                                                       name, QStringLiteral("stop")});
            run_tool(QStringLiteral("pg_dropcluster"), {version_, name});
        }
    }
    StandbyPair(const StandbyPair&) = delete;
    StandbyPair& operator=(const StandbyPair&) = delete;

    bool available() const { return available_; }
    const QString& why_not() const { return reason_; }
    QString primary() const { return QStringLiteral("lr_fo_p") + tag_; }
    QString standby() const { return QStringLiteral("lr_fo_s") + tag_; }
    int primary_port() const { return primary_port_; }
    int standby_port() const { return standby_port_; }
    // TLS with the certificate of with_test_server (for localhost and
    // 127.0.0.1) where there is one.
    static bool tls() { return !qEnvironmentVariable("LR_TEST_TLS").isEmpty(); }

    // Superuser's parameters through the Unix socket of one of them.
    QString superuser(int port, const QString& database = QStringLiteral("postgres")) const
    {
        return QStringLiteral("host=%1 port=%2 user=postgres dbname=%3 connect_timeout=5")
            .arg(dir_.path())
            .arg(port)
            .arg(database);
    }

    // Both clusters; the standby a copy of the primary, streaming from it.
    QString set_up()
    {
        QStringList options = {QStringLiteral("fsync=off"), QStringLiteral("listen_addresses=localhost"),
                               // As on the shared test server: commits acknowledged before they are written.
                               QStringLiteral("synchronous_commit=off")};
        for (const auto& cluster : {qMakePair(primary(), primary_port_), qMakePair(standby(), standby_port_)}) {
            QStringList arguments = {QStringLiteral("--quiet"),
                                     QStringLiteral("--no-status"),
                                     QStringLiteral("--start-conf=manual"),
                                     QStringLiteral("-p"),
                                     QString::number(cluster.second),
                                     QStringLiteral("-d"),
                                     data_dir(cluster.first),
                                     QStringLiteral("-l"),
                                     dir_.filePath(cluster.first + ".log"),
                                     QStringLiteral("-s"),
                                     dir_.path()};
            for (const QString& option : options)
                arguments << QStringLiteral("-o") << option;
            arguments << version_ << cluster.first << QStringLiteral("--") << QStringLiteral("--auth-local=trust")
                      << QStringLiteral("--auth-host=scram-sha-256") << QStringLiteral("--nosync");
            const ToolResult made = run_tool(QStringLiteral("pg_createcluster"), arguments);
            if (!made.ok)
                return made.output;
            made_ << cluster.first;
        }
        if (const QString failed = control(primary(), QStringLiteral("start")); !failed.isEmpty())
            return failed;
        // pg_createcluster sets ssl only for Debian's own certificate; ALTER
        // SYSTEM writes postgresql.auto.conf, which the base backup copies.
        if (tls()) {
            try {
                PgConnection super(superuser(primary_port_));
                const QString folder = qEnvironmentVariable("LR_TEST_TLS");
                super.exec(QByteArray("ALTER SYSTEM SET ssl_cert_file = " + super.literal((folder + "/server.crt").toUtf8())).constData());
                super.exec(QByteArray("ALTER SYSTEM SET ssl_key_file = " + super.literal((folder + "/server.key").toUtf8())).constData());
                super.exec("ALTER SYSTEM SET ssl = on");
                super.exec("SELECT pg_reload_conf()");
            } catch (const AppError& e) {
                return e.message();
            }
        }
        // Debian's way to a standby: the fresh cluster's data replaced by a
        // base backup of the primary, which -R makes stream from it.
        QDir(data_dir(standby())).removeRecursively();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("PGPASSWORD"));
        QStringList backup = {QStringLiteral("-h"),
                              dir_.path(),
                              QStringLiteral("-p"),
                              QString::number(primary_port_),
                              QStringLiteral("-U"),
                              QStringLiteral("postgres"),
                              QStringLiteral("-D"),
                              data_dir(standby()),
                              QStringLiteral("-R"),
                              QStringLiteral("-c"),
                              QStringLiteral("fast")};
        QString program = QStringLiteral("pg_basebackup");
        if (::geteuid() == 0) {
            backup = QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program} + backup;
            program = QStringLiteral("runuser");
        }
        const ToolResult copied = run_tool(program, backup, environment);
        if (!copied.ok)
            return copied.output;
        return control(standby(), QStringLiteral("start"));
    }

    QStringList control_arguments(const QString& cluster, const QStringList& action) const
    {
        return QStringList{version_, cluster} + action;
    }
    QString control(const QString& cluster, const QString& action) const
    {
        const ToolResult result = run_tool(QStringLiteral("pg_ctlcluster"), control_arguments(cluster, {action}));
        return result.ok ? QString() : result.output;
    }

    // Where the stopped primary's last checkpoint starts in its WAL.
    QString last_checkpoint() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        const ToolResult control_data = run_tool(QStringLiteral("/usr/lib/postgresql/%1/bin/pg_controldata").arg(version_),
                                                 {data_dir(primary())}, environment);
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("Latest checkpoint location:\\s+(\\S+)")).match(control_data.output);
        return match.hasMatch() ? match.captured(1) : QString();
    }

    QString log_tail() const
    {
        QString text;
        for (const QString& name : made_)
            text += QStringLiteral("--- %1\n").arg(name) + QString::fromLocal8Bit(read_file(dir_.filePath(name + ".log")).right(3000));
        return text;
    }

private:
    QString data_dir(const QString& cluster) const { return dir_.filePath(cluster); }

    QString version_;
    QString tag_;
    QTemporaryDir dir_{QDir::tempPath() + QStringLiteral("/lr_failover.XXXXXX")};
    int primary_port_ = 0;
    int standby_port_ = 0;
    QStringList made_;
    bool available_ = false;
    QString reason_;
};

// What the workstation reported as saved.
struct Saved {
    QHash<qint64, QString> names;
    QHash<qint64, QString> notes;
    QHash<QString, QByteArray> documents; // record path → bytes
    int after_failover = 0;
};

} // namespace

class TestServerFailover : public QObject {
    Q_OBJECT

private slots:
    // The workstation saves throughout; the primary is stopped (fast, so that
    // the standby receives the WAL to its end) and the standby promoted. The
    // saves in between fail as a lost connection, the next ones go to the
    // standby, which listens for the change notices, and every save that was
    // reported as done is there.
    void the_standby_takes_over()
    {
        QElapsedTimer clock;
        clock.start();
        const auto workdir = workdir_with_cache();
        StandbyPair pair;
        if (!pair.available())
            QSKIP(qPrintable(pair.why_not()));
        const QString setup_error = pair.set_up();
        QVERIFY2(setup_error.isEmpty(), qPrintable(setup_error + QLatin1Char('\n') + pair.log_tail()));
        qInfo("primary and standby ready after %lld ms", clock.elapsed());

        QString login;
        {
            PgConnection super(pair.superuser(pair.primary_port()));
            super.exec("CREATE DATABASE lr");
            PgDatabase created(pair.superuser(pair.primary_port(), QStringLiteral("lr")));
            login = TestPeople::person(created.connection());
        }
        const QString password = TestPeople::password();

        // The address as the server dialog writes it for both servers.
        ServerAddress address;
        address.host = QStringLiteral("localhost");
        address.port = pair.primary_port();
        // The other name of this machine: each server's certificate is checked under the name it is reached by.
        address.more_hosts = {{QStringLiteral("127.0.0.1"), pair.standby_port()}};
        address.database = QStringLiteral("lr");
        address.user = login;
        if (StandbyPair::tls()) {
            address.sslmode = QStringLiteral("verify-full");
            address.set_parameter(QStringLiteral("sslrootcert"), qEnvironmentVariable("LR_TEST_SERVER_CA"));
        } else {
            address.sslmode = QStringLiteral("disable");
            address.set_parameter(QStringLiteral("channel_binding"), QString());
        }
        address.set_parameter(QStringLiteral("connect_timeout"), QStringLiteral("5"));
        const QString uri = address.uri();
        QVERIFY2(uri.endsWith(QLatin1String("&target_session_attrs=read-write")), qPrintable(uri));

        const auto workstation = SupplierService::on_server(uri, password);
        QVERIFY(workstation->login(login, password));

        Saved saved;
        QStringList failures;
        QProcess failover;
        failover.setProcessChannelMode(QProcess::MergedChannels);
        enum class Phase { Before, Stopping, Promoting, Done } phase = Phase::Before;
        bool standby_had_everything = false;
        // The outcome of the first save begun after the promotion.
        std::optional<QString> first_after_promotion;
        QString checkpoint;
        for (int i = 1; clock.elapsed() < 50000; ++i) {
            if (phase == Phase::Before && i == 20) {
                failover.start(QStringLiteral("pg_ctlcluster"),
                               pair.control_arguments(pair.primary(), {QStringLiteral("stop"), QStringLiteral("-m"),
                                                                       QStringLiteral("fast")}));
                phase = Phase::Stopping;
            } else if (phase == Phase::Stopping && failover.state() == QProcess::NotRunning) {
                QVERIFY2(failover.exitCode() == 0, failover.readAll().constData());
                // Promoted only once the standby has received the primary's
                // last checkpoint: then no acknowledged commit is behind it.
                checkpoint = pair.last_checkpoint();
                QVERIFY(!checkpoint.isEmpty());
                PgConnection standby(pair.superuser(pair.standby_port()));
                standby_had_everything = standby.scalar("SELECT pg_last_wal_receive_lsn() > $1::pg_lsn",
                                                        {checkpoint.toUtf8()}) == QStringLiteral("t");
                failover.start(QStringLiteral("pg_ctlcluster"),
                               pair.control_arguments(pair.standby(), {QStringLiteral("promote")}));
                phase = Phase::Promoting;
            } else if (phase == Phase::Promoting && failover.state() == QProcess::NotRunning) {
                QVERIFY2(failover.exitCode() == 0, failover.readAll().constData());
                phase = Phase::Done;
            }
            // As the window's watch does: the notices are read while the
            // socket is open; a lost one is made anew by the next action.
            if (workstation->change_socket() >= 0) {
                try {
                    workstation->changed_elsewhere();
                } catch (const AppError& e) {
                    failures << e.message();
                }
            }
            try {
                const QString name = QStringLiteral("Lieferant %1").arg(i);
                const qint64 id = workstation->create_supplier(name);
                saved.names.insert(id, name);
                workstation->get_supplier_detail(id);
                const QString note = QStringLiteral("Notiz %1: bestellt am Telefon").arg(i);
                workstation->update_supplier_details(id, note, QString(), QString());
                saved.notes.insert(id, note);
                if (i % 4 == 0) {
                    const QByteArray bytes = QByteArray::number(i).repeated(5000);
                    write_file(QStringLiteral("quelle/preisliste.pdf"), bytes);
                    const FileRecord record =
                        workstation->upload_file(id, QStringLiteral("allgemein"), QStringLiteral("quelle/preisliste.pdf"));
                    saved.documents.insert(record.text_or_empty(QStringLiteral("path")), bytes);
                }
                if (phase == Phase::Done) {
                    ++saved.after_failover;
                    if (!first_after_promotion)
                        first_after_promotion = QStringLiteral("saved");
                }
            } catch (const AppError& e) {
                failures << e.message();
                if (phase == Phase::Done && !first_after_promotion)
                    first_after_promotion = e.message();
            }
            if (saved.after_failover >= 10)
                break;
            QTest::qWait(10);
        }
        QCOMPARE(phase, Phase::Done);
        QVERIFY2(standby_had_everything, qPrintable(QStringLiteral("standby behind checkpoint ") + checkpoint));
        QVERIFY2(saved.after_failover >= 10, qPrintable(failures.join(QLatin1Char('\n'))));
        // The next action after the promotion goes to the standby at once.
        QVERIFY2(first_after_promotion == QStringLiteral("saved"),
                 qPrintable(first_after_promotion.value_or(QStringLiteral("no step after the promotion"))));

        // Told as a lost connection, in the words the window shows after its
        // own prefix ("Automatisches Speichern fehlgeschlagen: …").
        QVERIFY(!failures.isEmpty());
        for (const QString& message : failures)
            QVERIFY2(message.startsWith(kLost) && message.size() > kLost.size(), qPrintable(message));
        QStringList distinct = failures;
        distinct.removeDuplicates();
        qInfo("%d failed actions during the failover:\n%s", int(failures.size()), qPrintable(distinct.join('\n')));

        try {
            check_after_failover(pair, address, login, password, *workstation, saved);
        } catch (const AppError& e) {
            QFAIL(qPrintable(QStringLiteral("after the failover: ") + e.message()));
        }
    }

private:
    void check_after_failover(const StandbyPair& pair, const ServerAddress& address, const QString& login,
                              const QString& password, SupplierService& workstation_service, const Saved& saved)
    {
        QElapsedTimer clock;
        clock.start();
        SupplierService* workstation = &workstation_service;
        // Listening again, on the new primary: another workstation's change arrives.
        ServerAddress standby_only = address;
        standby_only.host = QStringLiteral("127.0.0.1");
        standby_only.port = pair.standby_port();
        standby_only.more_hosts.clear();
        const auto other = SupplierService::on_server(standby_only.uri(), password);
        QVERIFY(other->login(login, password));
        // Listening again: another workstation's change on the new primary
        // arrives as a notice.
        bool notice = false;
        QString why;
        try {
            workstation->list_suppliers();
            workstation->changed_elsewhere();
            other->create_supplier(QStringLiteral("Von nebenan"));
            notice = change_notice_arrives(*workstation);
        } catch (const AppError& e) {
            why = e.message();
        }
        // Every save reported as done is on the new primary.
        int lost = 0;
        PgConnection check(pair.superuser(pair.standby_port(), QStringLiteral("lr")));
        QCOMPARE(check.scalar("SELECT pg_is_in_recovery()"), OptText("f"));
        QHash<qint64, QPair<QString, QString>> stored;
        for (const Record& r : check.query("SELECT id, name, notizen FROM suppliers"))
            stored.insert(r.id(), {r.text_or_empty("name"), r.text_or_empty("notizen")});
        for (auto it = saved.names.constBegin(); it != saved.names.constEnd(); ++it)
            if (!stored.contains(it.key()) || stored.value(it.key()).first != it.value())
                ++lost;
        for (auto it = saved.notes.constBegin(); it != saved.notes.constEnd(); ++it)
            if (stored.value(it.key()).second != it.value())
                ++lost;
        for (auto it = saved.documents.constBegin(); it != saved.documents.constEnd(); ++it) {
            try {
                if (read_file(other->local_document(it.key())) != it.value())
                    ++lost;
            } catch (const AppError&) {
                ++lost;
            }
        }
        qInfo("saves reported done: %d suppliers, %d notes, %d documents (%d steps after the failover); lost: %d; "
              "%lld ms in all",
              int(saved.names.size()), int(saved.notes.size()), int(saved.documents.size()), saved.after_failover,
              lost, clock.elapsed());
        QCOMPARE(lost, 0);
        QVERIFY2(notice, qPrintable(why));
    }
};

QTEST_GUILESS_MAIN(TestServerFailover)
#include "test_server_failover.moc"
