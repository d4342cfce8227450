// Backup and restore of a register on the server, in the data folder's archive
// layout, crossing over to and from the local program.
#include "common/AppError.h"
#include "common/PermissionDenied.h"
#include "db/PgDatabase.h"
#include "services/ServerBackup.h"
#include "services/SupplierService.h"
#include "workspace/DataBackup.h"

#include "PgTestSupport.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QtTest>

#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/stat.h>

namespace {

const QString kAdminPassword = QStringLiteral(LR_INITIAL_ADMIN_PASSWORD);

PgTestServer& pg()
{
    static PgTestServer server;
    return server;
}

QString cells(const Record& r, const QStringList& columns)
{
    QStringList out;
    for (const QString& c : columns)
        out << (r.is_null(c) ? QStringLiteral("<null>") : r.text_or_empty(c));
    return out.join(QLatin1Char('|'));
}

// The register as the window sees it, the documents by their bytes; the path
// says where a back end keeps them and is left out.
QStringList register_of(SupplierService& s)
{
    QStringList out;
    for (const Record& r : s.store().list_suppliers())
        out << QStringLiteral("supplier ") +
                   cells(r, {"id", "name", "nummer", "adresse", "stadt", "land", "steuernr", "website", "notizen",
                             "zahlungskonditionen", "lieferung", "created_at"});
    for (const Record& r : s.store().list_all_contacts())
        out << QStringLiteral("contact ") +
                   cells(r, {"id", "supplier_id", "name", "telefon", "email", "rolle", "notizen", "created_at"});
    for (const Record& r : s.store().list_all_files())
        out << QStringLiteral("file ") +
                   cells(r, {"id", "supplier_id", "typ", "filename", "hochgeladen_am", "gueltig_ab", "mimetype",
                             "size_bytes", "user", "label"}) +
                   QStringLiteral(" = ") +
                   QString::fromLatin1(QCryptographicHash::hash(read_file(s.local_document(r.text_or_empty("path"))),
                                                                QCryptographicHash::Sha256)
                                           .toHex());
    return out;
}

QByteArray random_bytes(int size, quint32 seed)
{
    QByteArray content(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (char& c : content)
        c = static_cast<char>(random.bounded(256));
    return content;
}

// A register with two suppliers, contacts, a viewer and documents, one of
// several pieces and two of the same name on one day.
void fill(SupplierService& s)
{
    QVERIFY(login_admin(s, pg()));
    const qint64 other = s.create_supplier(QStringLiteral("Müller & Söhne"), QStringLiteral("L-002"), {},
                                           QStringLiteral("Köln"), {}, {}, QStringLiteral("Notiz\nzwei Zeilen"));
    s.add_contact(other, QStringLiteral("Jana Groß"), QStringLiteral("+49 221 1"));
    write_file(QStringLiteral("quelle/gross.bin"), random_bytes(2 * PgDatabase::kChunkSize + 5, 7));
    write_file(QStringLiteral("quelle/preise.pdf"), "erste");
    s.upload_file(1, QStringLiteral("preisliste_einkauf"), QStringLiteral("quelle/preise.pdf"),
                  QStringLiteral("2025-01-01"), QStringLiteral("admin"), QStringLiteral("Standard"));
    write_file(QStringLiteral("quelle/preise.pdf"), "zweite");
    s.upload_file(1, QStringLiteral("preisliste_einkauf"), QStringLiteral("quelle/preise.pdf"));
    s.upload_file(other, QStringLiteral("allgemein"), QStringLiteral("quelle/gross.bin"));
    s.update_supplier_details(1, QStringLiteral("n"), QStringLiteral("30 Tage"), {});
}

// Every row and every large object, for "nothing changed".
QStringList server_snapshot()
{
    QStringList out;
    PgConnection& c = pg().sql();
    for (const char* table : {"suppliers", "contacts", "files", "users"})
        for (const Record& row : c.query((std::string("SELECT * FROM ") + table + " ORDER BY id").c_str()))
            out << QLatin1String(table) + QLatin1Char(' ') + cells(row, row.columns());
    for (const Record& lo : c.query("SELECT oid AS id, md5(lo_get(oid)) AS sum FROM pg_largeobject_metadata ORDER BY oid"))
        out << QStringLiteral("lo %1 %2").arg(lo.id()).arg(lo.text_or_empty("sum"));
    return out;
}

// The file entries of an archive by their last name, with their bytes.
QHash<QString, QByteArray> zip_files(const QString& zip_path)
{
    QHash<QString, QByteArray> files;
    int code = 0;
    zip_t* za = zip_open(QFile::encodeName(zip_path).constData(), ZIP_RDONLY, &code);
    if (!za)
        return files;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        const QString name = QString::fromUtf8(zip_get_name(za, zip_uint64_t(i), 0));
        if (name.endsWith(QLatin1Char('/')) || name == QLatin1String("app.db"))
            continue;
        zip_stat_t st;
        zip_file_t* f = zip_fopen_index(za, zip_uint64_t(i), 0);
        QByteArray content;
        if (f && zip_stat_index(za, zip_uint64_t(i), 0, &st) == 0) {
            content.resize(int(st.size));
            if (zip_fread(f, content.data(), st.size) != zip_int64_t(st.size))
                content = "<short read>";
        }
        if (f)
            zip_fclose(f);
        files.insert(name.section(QLatin1Char('/'), -1), content);
    }
    zip_discard(za);
    return files;
}

} // namespace

class TestServerBackup : public QObject {
    Q_OBJECT

    std::unique_ptr<TempWorkdir> workdir_;

private slots:
    void init()
    {
        workdir_ = workdir_with_cache();
        if (!pg().available())
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + pg().why_not()));
        pg().reset();
    }
    void cleanup() { workdir_.reset(); }

    // The archive of the server is one of the data folder: the local program
    // restores it and finds the same register, accounts and bytes.
    void server_backup_restores_locally()
    {
        QStringList before;
        {
            const auto server = SupplierService::on_server(pg().conninfo());
            fill(*server);
            pg().sql().exec("INSERT INTO users (username, password_hash, role) VALUES ('leser', $1, 'viewer')",
                            {Database::_hash_password(QStringLiteral("lesen")).toUtf8()});
            before = register_of(*server);
            server->backup_server(QStringLiteral("server.zip"));
        }
        QCOMPARE(zip_entry_names(QStringLiteral("server.zip")),
                 QStringList({"app.db", "suppliers/", "suppliers/1_beispiel-gmbh/", "suppliers/1_beispiel-gmbh/files/",
                              "suppliers/1_beispiel-gmbh/files/preislisten/",
                              "suppliers/1_beispiel-gmbh/files/preislisten/einkauf/",
                              "suppliers/1_beispiel-gmbh/files/preislisten/einkauf/" + QDate::currentDate().toString("yyyy-MM-dd") + "_preise (2).pdf",
                              "suppliers/1_beispiel-gmbh/files/preislisten/einkauf/" + QDate::currentDate().toString("yyyy-MM-dd") + "_preise.pdf",
                              "suppliers/2_m-ller-s-hne/", "suppliers/2_m-ller-s-hne/files/",
                              "suppliers/2_m-ller-s-hne/files/allgemeines/",
                              "suppliers/2_m-ller-s-hne/files/allgemeines/" + QDate::currentDate().toString("yyyy-MM-dd") + "_gross.bin"}));

        DataBackup::restore_register(QStringLiteral("server.zip"), QStringLiteral("data"));
        SupplierService local;
        QCOMPARE(register_of(local), before);
        QVERIFY(local.login(QStringLiteral("leser"), QStringLiteral("lesen")));
        QVERIFY(login_admin(local, pg()));
        // The local program goes on from the restored ids.
        QCOMPARE(local.create_supplier(QStringLiteral("Neu")), qint64(3));
    }

    // A local backup restores onto the server: the same register and bytes,
    // new rows after the restored ids, and the other programs hear of it.
    void local_backup_restores_on_the_server()
    {
        QStringList before;
        {
            SupplierService local;
            fill(local);
            before = register_of(local);
        }
        DataBackup::backup(QStringLiteral("data"), QStringLiteral("lokal.zip"));

        const auto server = SupplierService::on_server(pg().conninfo());
        const auto other = SupplierService::on_server(pg().conninfo());
        QVERIFY(login_admin(*server, pg()));
        server->create_supplier(QStringLiteral("Wird ersetzt"));
        QVERIFY(server->upload_file(1, QStringLiteral("allgemein"), QStringLiteral("quelle/preise.pdf")).id() > 0);
        while (other->changed_elsewhere())
            QTest::qWait(20);
        server->restore_server(QStringLiteral("lokal.zip"));

        QCOMPARE(register_of(*server), before);
        // Only the restored documents are kept.
        QCOMPARE(pg().sql().scalar("SELECT COUNT(*) FROM pg_largeobject_metadata"), OptText("3"));
        QCOMPARE(server->create_supplier(QStringLiteral("Neu")), qint64(3));
        QVERIFY(change_notice_arrives(*other));
    }

    // Entry names are cleaned as in the local restore: a later entry of the
    // same path wins, a link is left out, names that climb out find their place.
    void entry_names_are_cleaned_as_locally()
    {
        QString name;
        {
            SupplierService local;
            QVERIFY(login_admin(local, pg()));
            write_file(QStringLiteral("quelle/a.pdf"), "früh");
            name = local.upload_file(1, QStringLiteral("allgemein"), QStringLiteral("quelle/a.pdf"))
                       .text_or_empty("filename");
        }
        const QString rel = "suppliers/1_beispiel-gmbh/files/allgemeines/" + name;
        int code = 0;
        zip_t* za = zip_open("von-hand.zip", ZIP_CREATE | ZIP_TRUNCATE, &code);
        QVERIFY(za);
        const auto add = [&](const QString& entry, const QByteArray& content, bool link) {
            // libzip frees the copy with the archive.
            void* copy = std::malloc(size_t(content.size()));
            std::memcpy(copy, content.constData(), size_t(content.size()));
            zip_source_t* src = zip_source_buffer(za, copy, zip_uint64_t(content.size()), 1);
            const zip_int64_t i = zip_file_add(za, entry.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8);
            QVERIFY(i >= 0);
            if (link)
                zip_file_set_external_attributes(za, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, zip_uint32_t(S_IFLNK | 0777) << 16);
        };
        add("app.db", read_file("data/app.db"), false);
        add("../../" + rel, "früh", false);
        add("C:\\" + QString(rel).replace('/', '\\'), "spät", false);
        add(rel, "/etc/passwd", true);
        QCOMPARE(zip_close(za), 0);

        const auto server = SupplierService::on_server(pg().conninfo());
        QVERIFY(login_admin(*server, pg()));
        server->restore_server(QStringLiteral("von-hand.zip"));
        const QVector<FileRecord> files = server->all_files(1);
        QCOMPARE(files.size(), 1);
        QCOMPARE(read_file(server->local_document(files.first().text_or_empty("path"))), QByteArray("spät"));
    }

    // Documents around the limits of the small ones and of a batch come back
    // byte for byte, in the archive and after restoring it onto the server; a
    // record whose object is gone in the middle of a batch keeps its place.
    void documents_around_the_batch_limits_data()
    {
        QTest::addColumn<QVector<qint64>>("sizes");
        QTest::addColumn<int>("gone");
        constexpr qint64 small = ServerBackup::kSmallDocument;
        constexpr qint64 batch = ServerBackup::kBatchBytes;
        const int per_batch = int(batch / small);
        QTest::newRow("empty") << QVector<qint64>{0} << -1;
        QTest::newRow("one byte") << QVector<qint64>{1} << -1;
        QTest::newRow("exactly small") << QVector<qint64>{small} << -1;
        QTest::newRow("one byte over") << QVector<qint64>{small + 1} << -1;
        QTest::newRow("mixed") << QVector<qint64>{0, small + 1, 1, small, small - 1, 3 * small + 7, 0} << -1;
        QTest::newRow("batch exactly full") << QVector<qint64>(per_batch, small) + QVector<qint64>{1, 0} << -1;
        QTest::newRow("past a batch by bytes")
            << QVector<qint64>(per_batch + 1, small) + QVector<qint64>{small - 1} << -1;
        QTest::newRow("large between batches")
            << QVector<qint64>(per_batch - 1, small) + QVector<qint64>{small + 1, small, small, 1} << -1;
        QTest::newRow("past a batch by count") << QVector<qint64>(ServerBackup::kBatchDocuments + 2, 1) << -1;
        // The sizes are read a few thousand to a round trip.
        QTest::newRow("thousands") << QVector<qint64>(4096 + 2, 1) << 4096;
        QTest::newRow("gone in a batch") << QVector<qint64>{1, 2, 3, 4} << 2;
        QTest::newRow("gone at a batch's start") << QVector<qint64>(per_batch + 2, small) << per_batch;
    }
    void documents_around_the_batch_limits()
    {
        QFETCH(QVector<qint64>, sizes);
        QFETCH(int, gone);
        const auto server = SupplierService::on_server(pg().conninfo());
        QVERIFY(login_admin(*server, pg()));
        PgConnection& sql = pg().sql();
        QHash<QString, QByteArray> expected;
        QStringList names;
        QStringList contents;
        for (int i = 0; i < sizes.size(); ++i) {
            const QString name = QStringLiteral("d%1.bin").arg(i, 4, 10, QLatin1Char('0'));
            const QByteArray content = random_bytes(int(sizes[i]), quint32(i + 1));
            names << QLatin1Char('"') + name + QLatin1Char('"');
            contents << QLatin1Char('"') + QString::fromLatin1(content.toHex()) + QLatin1Char('"');
            if (i != gone)
                expected.insert(name, content);
        }
        // All records and objects in one statement, so that a row of thousands stays quick.
        sql.exec("INSERT INTO files (supplier_id, typ, filename, path, size_bytes) SELECT 1, 'allgemein', n,"
                 " 'server:' || lo_from_bytea(0, decode(h, 'hex'))::text || '/' || n, length(h) / 2"
                 " FROM unnest($1::text[], $2::text[]) AS u(n, h)",
                 {(QLatin1Char('{') + names.join(QLatin1Char(',')) + QLatin1Char('}')).toUtf8(),
                  (QLatin1Char('{') + contents.join(QLatin1Char(',')) + QLatin1Char('}')).toUtf8()});
        if (gone >= 0)
            sql.exec("SELECT lo_unlink(substring(path from 8 for position('/' in path) - 8)::oid) FROM files"
                     " WHERE filename = $1",
                     {QStringLiteral("d%1.bin").arg(gone, 4, 10, QLatin1Char('0')).toUtf8()});
        // Documents made behind the program's back are readable like its own.
        TestPeople::grant_register_rights(sql);
        qint64 reported = 0;
        server->backup_server(QStringLiteral("server.zip"), Progress([&](qint64 done, qint64 total) {
                                  reported = done;
                                  return done <= total;
                              }));
        const QHash<QString, QByteArray> archived = zip_files(QStringLiteral("server.zip"));
        QCOMPARE(archived.keys().size(), expected.size());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            QVERIFY2(archived.contains(it.key()), qPrintable(it.key()));
            QVERIFY2(archived.value(it.key()) == it.value(), qPrintable(it.key()));
        }
        qint64 bytes = 0;
        for (const QByteArray& content : expected)
            bytes += content.size();
        QCOMPARE(reported, bytes);

        server->restore_server(QStringLiteral("server.zip"));
        QCOMPARE(server->all_files(1).size(), sizes.size());
        // The restored objects in one query: thousands of documents stay quick.
        const QVector<Record> restored =
            sql.query("SELECT filename, encode(lo_get(substring(path from 8 for position('/' in path) - 8)::oid),"
                      " 'hex') AS content FROM files WHERE path LIKE 'server:%'");
        QCOMPARE(restored.size(), expected.size());
        for (const Record& r : restored) {
            const QString name = r.text_or_empty("filename");
            QVERIFY2(QByteArray::fromHex(r.text_or_empty("content").toLatin1()) == expected.value(name, "<none>"),
                     qPrintable(name));
        }
        QCOMPARE(sql.scalar("SELECT COUNT(*) FROM pg_largeobject_metadata"), OptText(QString::number(expected.size())));
        // Every restored document is readable by every role, as after an upload.
        QCOMPARE(sql.scalar("SELECT COUNT(*) FROM pg_largeobject_metadata m WHERE NOT EXISTS (SELECT 1 FROM"
                            " aclexplode(m.lomacl) a WHERE a.grantee = 0 AND a.privilege_type = 'SELECT')"),
                 OptText("0"));
    }

    // A refused or failed restore leaves the server's register as it was.
    void failed_restore_keeps_the_register_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<qint64>("cancel_after");
        QTest::addColumn<QString>("message");
        QTest::newRow("writer") << "gut.zip" << false << qint64(-1) << "Admin-Rechte auf dem Server erforderlich.";
        QTest::newRow("no database") << "ohne.zip" << true << qint64(-1)
                                     << "Das Archiv ist kein Backup des Lieferantenregisters: Es enthält keine "
                                        "Datenbank (app.db).";
        QTest::newRow("no archive") << "kaputt.zip" << true << qint64(-1) << "Not a zip archive: 'kaputt.zip'";
        QTest::newRow("stopped after the first piece") << "gut.zip" << true << qint64(1) << "Abgebrochen.";
    }
    void failed_restore_keeps_the_register()
    {
        QFETCH(QString, archive);
        QFETCH(bool, admin);
        QFETCH(qint64, cancel_after);
        QFETCH(QString, message);
        {
            SupplierService local;
            fill(local);
        }
        DataBackup::backup(QStringLiteral("data"), QStringLiteral("gut.zip"));
        write_file(QStringLiteral("ohne/suppliers/x.txt"), "x");
        DataBackup::backup(QStringLiteral("ohne"), QStringLiteral("ohne.zip"));
        write_file(QStringLiteral("kaputt.zip"), "PK kein Archiv");

        const auto server = SupplierService::on_server(pg().conninfo());
        QVERIFY(login_admin(*server, pg()));
        write_file(QStringLiteral("quelle/alt.pdf"), "alt");
        server->upload_file(1, QStringLiteral("allgemein"), QStringLiteral("quelle/alt.pdf"));
        // A person who may write but is no admin of the server.
        if (!admin)
            QVERIFY(server->login(pg().person(QStringLiteral("schreiben")), PgTestServer::person_password()));
        const QStringList before = server_snapshot();
        const Progress progress([&](qint64 done, qint64) { return cancel_after < 0 || done < cancel_after; });
        QString got;
        try {
            server->restore_server(archive, progress);
        } catch (const AppError& e) {
            got = e.message();
        }
        QCOMPARE(got, message);
        QCOMPARE(server_snapshot(), before);
        // The connection goes on working.
        QCOMPARE(server->list_suppliers().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestServerBackup)
#include "test_server_backup.moc"
