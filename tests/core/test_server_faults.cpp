// The server goes away in the middle of the work: nothing is half-written,
// the user is told, and the next action connects again.
#include "common/AppError.h"
#include "db/PgDatabase.h"
#include "services/SupplierService.h"
#include "workspace/DataBackup.h"

#include "PgClusterSupport.h"
#include "PgTestSupport.h"
#include "TestSupport.h"

#include <QtTest>

#include <functional>
#include <memory>

namespace {

const QString kAdminPassword = QStringLiteral(LR_INITIAL_ADMIN_PASSWORD);
const QString kLost = QString::fromUtf8("Die Verbindung zum Server ist unterbrochen: ");

PgTestServer& pg()
{
    static PgTestServer server;
    return server;
}

PgCluster& cluster()
{
    static PgCluster c;
    return c;
}

// Large objects without a record, and records whose object is gone.
QStringList orphans()
{
    QStringList out;
    PgConnection& c = pg().sql();
    for (const Record& r : c.query("SELECT m.oid AS id FROM pg_largeobject_metadata m WHERE NOT EXISTS"
                                   " (SELECT 1 FROM files f WHERE f.path LIKE 'server:' || m.oid::text || '/%')"))
        out << QStringLiteral("object %1 without record").arg(r.id());
    for (const Record& r : c.query("SELECT id, path FROM files"))
        if (const std::optional<quint32> oid = PgDatabase::content_oid(r.text_or_empty("path")))
            if (!c.scalar("SELECT 1 FROM pg_largeobject_metadata WHERE oid = $1::oid", {pg_int(*oid)}))
                out << QStringLiteral("record %1 without bytes").arg(r.id());
    return out;
}

QString failure_of(const std::function<void()>& action)
{
    try {
        action();
    } catch (const AppError& e) {
        return e.message();
    }
    return QStringLiteral("no failure");
}

} // namespace

class TestServerFaults : public QObject {
    Q_OBJECT

    std::unique_ptr<TempWorkdir> workdir_;
    bool stopped_ = false;

    void stop_server()
    {
        // What was committed before the stop must survive it, also on a test
        // server that acknowledges commits before writing them (synchronous_commit
        // off): a checkpoint writes every committed transaction first.
        pg().sql().exec("CHECKPOINT");
        QVERIFY(cluster().stop());
        stopped_ = true;
    }
    void start_server()
    {
        QVERIFY(cluster().start());
        stopped_ = false;
    }

private slots:
    void init()
    {
        workdir_ = workdir_with_cache();
        if (!pg().available())
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + pg().why_not()));
        if (!cluster().available())
            QSKIP(qPrintable(QStringLiteral("the server cannot be stopped from here: ") + cluster().why_not()));
        pg().reset();
    }
    void cleanup()
    {
        // A failed test must not leave the server down for the next one.
        if (stopped_)
            start_server();
        workdir_.reset();
    }

    // The server stops after the first piece of a document: neither the
    // object nor its record stays, and the next upload goes through.
    void upload_cut_off_by_the_server()
    {
        const auto service = SupplierService::on_server(pg().conninfo());
        QVERIFY(login_admin(*service, pg()));
        write_file(QStringLiteral("quelle/alt.pdf"), "alt");
        service->upload_file(1, QStringLiteral("allgemein"), QStringLiteral("quelle/alt.pdf"));
        write_file(QStringLiteral("quelle/gross.bin"), QByteArray(3 * PgDatabase::kChunkSize, 'x'));

        const Progress stop_after_first_piece([this](qint64 done, qint64) {
            if (done >= PgDatabase::kChunkSize && !stopped_)
                stop_server();
            return true;
        });
        const QString message = failure_of([&] {
            service->upload_file(1, QStringLiteral("allgemein"), QStringLiteral("quelle/gross.bin"), {}, {}, {},
                                 stop_after_first_piece);
        });
        QVERIFY2(message.startsWith(kLost), qPrintable(message));
        QVERIFY(stopped_);
        start_server();

        QCOMPARE(orphans(), QStringList());
        QCOMPARE(pg().sql().scalar("SELECT COUNT(*) FROM files"), OptText("1"));
        // The next action connects again, and the document is whole.
        const FileRecord again = service->upload_file(1, QStringLiteral("allgemein"), QStringLiteral("quelle/gross.bin"));
        QCOMPARE(read_file(service->local_document(again.text_or_empty("path"))).size(), 3 * PgDatabase::kChunkSize);
        QCOMPARE(orphans(), QStringList());
    }

    // Killed while the restore writes the documents: the old register stays
    // whole, and the restore goes through once the server is back.
    void restore_cut_off_by_the_server()
    {
        {
            SupplierService local;
            QVERIFY(login_admin(local, pg()));
            write_file(QStringLiteral("quelle/gross.bin"), QByteArray(3 * PgDatabase::kChunkSize, 'y'));
            local.upload_file(1, QStringLiteral("allgemein"), QStringLiteral("quelle/gross.bin"));
            local.create_supplier(QStringLiteral("Aus dem Backup"));
        }
        DataBackup::backup(QStringLiteral("data"), QStringLiteral("lokal.zip"));

        const auto service = SupplierService::on_server(pg().conninfo());
        QVERIFY(login_admin(*service, pg()));
        write_file(QStringLiteral("quelle/alt.pdf"), "alt");
        service->upload_file(1, QStringLiteral("allgemein"), QStringLiteral("quelle/alt.pdf"));
        const auto names = [&] {
            QStringList out;
            for (const Record& r : pg().sql().query("SELECT name FROM suppliers ORDER BY id"))
                out << r.text_or_empty("name");
            return out;
        };
        const Progress stop_after_first_piece([this](qint64 done, qint64) {
            if (done >= PgDatabase::kChunkSize && !stopped_)
                stop_server();
            return true;
        });
        const QString message =
            failure_of([&] { service->restore_server(QStringLiteral("lokal.zip"), stop_after_first_piece); });
        QVERIFY2(message.startsWith(kLost), qPrintable(message));
        start_server();

        QCOMPARE(names(), QStringList({"Beispiel GmbH"}));
        QCOMPARE(orphans(), QStringList());
        QCOMPARE(pg().sql().scalar("SELECT COUNT(*) FROM pg_largeobject_metadata"), OptText("1"));
        service->restore_server(QStringLiteral("lokal.zip"));
        QCOMPARE(names(), QStringList({"Beispiel GmbH", "Aus dem Backup"}));
        QCOMPARE(orphans(), QStringList());
    }

    // Gone between loading and saving: the save fails and tells why, the
    // stored text is the old one, and after the restart the save goes through
    // with its conflict check and the others hear of it again.
    void save_while_the_server_is_down()
    {
        const auto service = SupplierService::on_server(pg().conninfo());
        const auto other = SupplierService::on_server(pg().conninfo());
        QVERIFY(login_admin(*service, pg()));
        service->get_supplier_detail(1);
        stop_server();
        const QString message = failure_of(
            [&] { service->update_supplier_details(1, QStringLiteral("neu"), QString(), QString()); });
        QVERIFY2(message.startsWith(kLost), qPrintable(message));
        // Still down: the next try says the same, it does not hang or crash.
        QVERIFY(failure_of([&] { service->list_suppliers(); }).startsWith(kLost));
        start_server();

        QCOMPARE(pg().sql().scalar("SELECT notizen FROM suppliers WHERE id = 1"),
                 OptText("Demo-Lieferant zum Testen."));
        service->update_supplier_details(1, QStringLiteral("neu"), QString(), QString());
        QCOMPARE(pg().sql().scalar("SELECT notizen FROM suppliers WHERE id = 1"), OptText("neu"));
        // The other program's next action connects again, and it listens again.
        QCOMPARE(other->list_suppliers().size(), 1);
        service->create_supplier(QStringLiteral("Danach AG"));
        QVERIFY(change_notice_arrives(*other));
    }
};

QTEST_GUILESS_MAIN(TestServerFaults)
#include "test_server_faults.moc"
