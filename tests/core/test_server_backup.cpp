// Backup and restore of a register on the server, in the data folder's archive
// layout, crossing over to and from the local program.
#include "common/AppError.h"
#include "common/PermissionDenied.h"
#include "db/PgDatabase.h"
#include "services/ServerBackup.h"
#include "services/SupplierService.h"
#include "workspace/DataBackup.h"

#include "FaultSupport.h"
#include "PgTestSupport.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QtTest>

#include <SQLiteCpp/SQLiteCpp.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/stat.h>

namespace {

// QStringLiteral needs a literal, so the macro has to expand to a quoted string at compile time.
// Tests that log in to the local program directly use this constant, while the others go through
// login_admin.
const QString kAdminPassword = QStringLiteral(LR_INITIAL_ADMIN_PASSWORD);

// Built on the first call and kept until the program ends, so all tests share one server. What
// keeps them apart is the reset() in init(), not a new server for each test.
PgTestServer& pg()
{
    static PgTestServer server;
    return server;
}

// Joins the named columns into one line that can be compared, keeping null and empty text apart: a
// name "A" followed by a null gives "A|<null>", followed by an empty text it gives "A|". A restore
// that turned nulls into empty texts would therefore show up as a difference.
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
    // The path serves only to fetch the document through local_document, and its SHA-256 goes into
    // the line in its place. Two registers are therefore equal when their metadata and bytes
    // agree, wherever each back end stores the content. A record whose document cannot be fetched
    // would make this throw.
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

// The seed alone decides the content, so a failing run can be repeated with the same bytes.
// bounded(256) yields 0 to 255, which puts NUL and high bytes into the documents, and a size of 0
// gives an empty array.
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
    // The register is expected to hold supplier 1 already, since the uploads below refer to it.
    // The supplier created here becomes number 2, which is why callers expect the next new one to
    // be 3.
    QVERIFY(login_admin(s, pg()));
    const qint64 other = s.create_supplier(QStringLiteral("Müller & Söhne"), QStringLiteral("L-002"), {},
                                           QStringLiteral("Köln"), {}, {}, QStringLiteral("Notiz\nzwei Zeilen"));
    s.add_contact(other, QStringLiteral("Jana Groß"), QStringLiteral("+49 221 1"));
    // Two full chunks and a rest of five bytes, so that copying has to handle a repeated full
    // piece as well as a short last one.
    write_file(QStringLiteral("quelle/gross.bin"), random_bytes(2 * PgDatabase::kChunkSize + 5, 7));
    write_file(QStringLiteral("quelle/preise.pdf"), "erste");
    // This upload sets the valid-from date, user and label, and the second one of the same name
    // leaves them at their defaults, so both filled and default columns cross over. The contents
    // "erste" and "zweite" differ so that swapping the two documents would change their hashes.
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
    // SELECT * takes in the path as well, unlike register_of. A document replaced by an equal copy
    // under another oid therefore still counts as a change.
    for (const char* table : {"suppliers", "contacts", "files", "users"})
        for (const Record& row : c.query((std::string("SELECT * FROM ") + table + " ORDER BY id").c_str()))
            out << QLatin1String(table) + QLatin1Char(' ') + cells(row, row.columns());
    // The metadata catalogue has one row per large object, even an empty one, which has no data
    // pages of its own. The md5 is computed on the server, so no content has to travel for the
    // comparison.
    for (const Record& lo :
         c.query("SELECT oid AS id, md5(lo_get(oid)) AS sum FROM pg_largeobject_metadata ORDER BY oid"))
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
        // The buffer takes the size the archive declares. If fewer bytes arrive, the content
        // becomes a marker text instead of a half-filled buffer, so the comparison with the
        // expected bytes fails visibly.
        if (f && zip_stat_index(za, zip_uint64_t(i), 0, &st) == 0) {
            content.resize(int(st.size));
            if (zip_fread(f, content.data(), st.size) != zip_int64_t(st.size))
                content = "<short read>";
        }
        if (f)
            zip_fclose(f);
        files.insert(name.section(QLatin1Char('/'), -1), content);
    }
    // The archive was only read, so it is discarded rather than closed, which frees the handle
    // without any attempt to write.
    zip_discard(za);
    return files;
}

// The file entries of an archive as they are stored, for an archive made anew by hand.
QVector<RawEntry> raw_entries(const QString& zip_path)
{
    QVector<RawEntry> entries;
    int code = 0;
    zip_t* za = zip_open(QFile::encodeName(zip_path).constData(), ZIP_RDONLY, &code);
    if (!za)
        return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        const QByteArray name = zip_get_name(za, zip_uint64_t(i), 0);
        if (name.endsWith('/'))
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
        entries << raw_file(name, content);
    }
    zip_discard(za);
    return entries;
}

// The placeholders of a crafted row filled in: {oid} the server's document,
// {file1} and {entry1} the first record's file name and archive entry, and so on.
QString filled(QString text, const QHash<QString, QString>& values)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        text.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), it.value());
    return text;
}

} // namespace

// Drives backups and restores between the local program and a PostgreSQL server and checks what
// arrives. A test typically fills one side, writes an archive, restores it on the other side and
// compares register_of from before and after; tests of refused restores compare server_snapshot
// instead, which must not change. Qt runs init and cleanup around each test and each row of its
// _data slot, so every run starts with a new work folder and a reset server. The paths are
// relative to that folder, with "data" as the local program's register and "quelle" holding the
// files to upload.
class TestServerBackup : public QObject {
    Q_OBJECT

    std::unique_ptr<TempWorkdir> workdir_;

private slots:
    void init()
    {
        workdir_ = workdir_with_cache();
        // The check comes before reset(), which needs a running server. Without one the test is
        // reported as skipped, with the reason, instead of failing.
        if (!pg().available())
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + pg().why_not()));
        pg().reset();
    }
    // Runs after the test has returned, so the services it held as local variables are already
    // destroyed when the folder goes.
    void cleanup() { workdir_.reset(); }

    // The archive of the server is one of the data folder: the local program
    // restores it and finds the same register, accounts and bytes.
    void server_backup_restores_locally()
    {
        QStringList before;
        {
            const auto server = SupplierService::on_server(pg().conninfo());
            fill(*server);
            // The account is written straight into the table with a hash from the local program's
            // own function. That lets the login further down prove that the archive carries the
            // accounts and that the hash still works there.
            pg().sql().exec("INSERT INTO users (username, password_hash, role) VALUES ('leser', $1, 'viewer')",
                            {Database::_hash_password(QStringLiteral("lesen")).toUtf8()});
            before = register_of(*server);
            server->backup_server(QStringLiteral("server.zip"));
        }
        // The list is in ascending order, so "_preise (2).pdf" stands before "_preise.pdf", a
        // space sorting before a dot. In the folder name each run of other characters becomes one
        // hyphen: "Müller & Söhne" turns into "m-ller-s-hne", with one hyphen for "ü", one for " &
        // " and one for "ö". Folders have entries of their own.
        QCOMPARE(zip_entry_names(QStringLiteral("server.zip")),
                 QStringList({"app.db", "suppliers/", "suppliers/1_beispiel-gmbh/", "suppliers/1_beispiel-gmbh/files/",
                              "suppliers/1_beispiel-gmbh/files/preislisten/",
                              "suppliers/1_beispiel-gmbh/files/preislisten/einkauf/",
                              "suppliers/1_beispiel-gmbh/files/preislisten/einkauf/" +
                                  QDate::currentDate().toString("yyyy-MM-dd") + "_preise (2).pdf",
                              "suppliers/1_beispiel-gmbh/files/preislisten/einkauf/" +
                                  QDate::currentDate().toString("yyyy-MM-dd") + "_preise.pdf",
                              "suppliers/2_m-ller-s-hne/", "suppliers/2_m-ller-s-hne/files/",
                              "suppliers/2_m-ller-s-hne/files/allgemeines/",
                              "suppliers/2_m-ller-s-hne/files/allgemeines/" +
                                  QDate::currentDate().toString("yyyy-MM-dd") + "_gross.bin"}));

        // The restore has to finish before the local service is constructed, since that service
        // works on the "data" folder being filled here.
        DataBackup::restore_register(QStringLiteral("server.zip"), QStringLiteral("data"));
        SupplierService local;
        QCOMPARE(register_of(local), before);
        // The viewer's login is tried first and the admin's second, so that the creation of a
        // supplier below runs with the admin's rights.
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
            // The inner scope ends the local service before its folder is archived.
            SupplierService local;
            fill(local);
            before = register_of(local);
        }
        DataBackup::backup(QStringLiteral("data"), QStringLiteral("lokal.zip"));

        const auto server = SupplierService::on_server(pg().conninfo());
        // A second service on the same server stands in for another running program. It makes no
        // changes itself and only listens for notices.
        const auto other = SupplierService::on_server(pg().conninfo());
        QVERIFY(login_admin(*server, pg()));
        // This supplier and the document uploaded next exist only to be replaced. The upload
        // reuses the file that fill left in "quelle". Without them the test could not tell a
        // restore that replaces from one that merely adds.
        server->create_supplier(QStringLiteral("Wird ersetzt"));
        QVERIFY(server->upload_file(1, QStringLiteral("allgemein"), QStringLiteral("quelle/preise.pdf")).id() > 0);
        // Uses up the notices caused by the two changes above, polling every 20 ms until none is
        // reported. Otherwise the notice awaited at the end might be a leftover from this
        // preparation.
        while (other->changed_elsewhere())
            QTest::qWait(20);
        server->restore_server(QStringLiteral("lokal.zip"));

        QCOMPARE(register_of(*server), before);
        // Only the restored documents are kept.
        QCOMPARE(pg().sql().scalar("SELECT COUNT(*) FROM pg_largeobject_metadata"), OptText("3"));
        // The replaced supplier had taken an id too, but counting goes on from the restored rows 1
        // and 2, so the new one is 3.
        QCOMPARE(server->create_supplier(QStringLiteral("Neu")), qint64(3));
        QVERIFY(change_notice_arrives(*other));
    }

    // Entry names are cleaned as in the local restore: a later entry of the
    // same path wins, a link is left out, names that climb out find their place.
    void entry_names_are_cleaned_as_locally()
    {
        QString name;
        {
            // The local register is needed only for a matching app.db with one file record, and
            // for the dated file name that the upload generates.
            SupplierService local;
            QVERIFY(login_admin(local, pg()));
            write_file(QStringLiteral("quelle/a.pdf"), "früh");
            name = local.upload_file(1, QStringLiteral("allgemein"), QStringLiteral("quelle/a.pdf"))
                       .text_or_empty("filename");
        }
        // The entry name that belongs to the record. The three entries added below are different
        // spellings of it; their raw names have to differ because zip_file_add refuses a name the
        // archive already has.
        const QString rel = "suppliers/1_beispiel-gmbh/files/allgemeines/" + name;
        int code = 0;
        zip_t* za = zip_open("von-hand.zip", ZIP_CREATE | ZIP_TRUNCATE, &code);
        QVERIFY(za);
        // libzip reads its sources only in zip_close, long after the arguments are gone, so each
        // content is copied. The copy comes from malloc because libzip releases it with free, as
        // the last argument of zip_source_buffer asks.
        const auto add = [&](const QString& entry, const QByteArray& content, bool link) {
            // libzip frees the copy with the archive.
            void* copy = std::malloc(size_t(content.size()));
            std::memcpy(copy, content.constData(), size_t(content.size()));
            zip_source_t* src = zip_source_buffer(za, copy, zip_uint64_t(content.size()), 1);
            const zip_int64_t i = zip_file_add(za, entry.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8);
            QVERIFY(i >= 0);
            // For entries marked as Unix, the file mode sits in the upper 16 bits of the
            // attributes. S_IFLNK | 0777 is 0xA1FF, so the stored value is 0xA1FF0000 and the
            // entry counts as a symbolic link whose content is its target.
            if (link)
                zip_file_set_external_attributes(za, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX,
                                                 zip_uint32_t(S_IFLNK | 0777) << 16);
        };
        add("app.db", read_file("data/app.db"), false);
        // The order decides the outcome. All three names clean up to rel, so "spät" has to replace
        // "früh". The link comes last, so it would win if it were treated as an ordinary file.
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
        // The number of documents of the largest small size that fit into one batch. The row
        // "batch exactly full" reaches the limit to the byte only while kBatchBytes is a multiple
        // of kSmallDocument, because the division rounds down.
        const int per_batch = int(batch / small);
        QTest::newRow("empty") << QVector<qint64>{0} << -1;
        QTest::newRow("one byte") << QVector<qint64>{1} << -1;
        QTest::newRow("exactly small") << QVector<qint64>{small} << -1;
        QTest::newRow("one byte over") << QVector<qint64>{small + 1} << -1;
        // Small and large documents alternate here, with an empty one at each end, so a large one
        // interrupts the collecting of small ones and the last batch ends with nothing to read.
        QTest::newRow("mixed") << QVector<qint64>{0, small + 1, 1, small, small - 1, 3 * small + 7, 0} << -1;
        // The first per_batch documents use up the byte limit, so the one-byte document has to
        // start a new batch. The empty one after it adds no bytes but still needs its entry.
        QTest::newRow("batch exactly full") << QVector<qint64>(per_batch, small) + QVector<qint64>{1, 0} << -1;
        QTest::newRow("past a batch by bytes")
            << QVector<qint64>(per_batch + 1, small) + QVector<qint64>{small - 1} << -1;
        // One small document short of a full batch, a large one arrives. The unfinished batch and
        // the documents after it must still end up under their own names.
        QTest::newRow("large between batches")
            << QVector<qint64>(per_batch - 1, small) + QVector<qint64>{small + 1, small, small, 1} << -1;
        // One-byte documents hardly add to the byte total, so here the number of documents closes
        // the batch, with two left over for the next.
        QTest::newRow("past a batch by count") << QVector<qint64>(ServerBackup::kBatchDocuments + 2, 1) << -1;
        // The sizes are read a few thousand to a round trip.
        QTest::newRow("thousands") << QVector<qint64>(4096 + 2, 1) << 4096;
        // Index 2 is the third document, the one of three bytes. The other three remain, with 1 +
        // 2 + 4 = 7 bytes.
        QTest::newRow("gone in a batch") << QVector<qint64>{1, 2, 3, 4} << 2;
        // Indexes 0 to per_batch - 1 fill the first batch, so the missing document is the one that
        // would open the second, with one more behind it.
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
        // Builds the texts of two PostgreSQL arrays. Every element is quoted, so an empty document
        // becomes "" and stays an element of its own; names and hex digits contain nothing that
        // needs escaping. The seed i + 1 gives each document its own content, so that mixed-up
        // documents of equal size are noticed.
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
        // Removes the large object but keeps its record. The prefix "server:" has seven
        // characters, so the oid starts at position 8 and ends before the slash: in
        // "server:16401/d0002.bin" the slash is at 13, and 13 - 8 gives the five digits.
        if (gone >= 0)
            sql.exec("SELECT lo_unlink(substring(path from 8 for position('/' in path) - 8)::oid) FROM files"
                     " WHERE filename = $1",
                     {QStringLiteral("d%1.bin").arg(gone, 4, 10, QLatin1Char('0')).toUtf8()});
        // Documents made behind the program's back are readable like its own.
        TestPeople::grant_register_rights(sql);
        // Keeps the last count reported. The callback answers false, the sign to cancel, once more
        // has been done than the announced total, so an overshoot does not pass unnoticed.
        qint64 reported = 0;
        server->backup_server(QStringLiteral("server.zip"), Progress([&](qint64 done, qint64 total) {
                                  reported = done;
                                  return done <= total;
                              }));
        const QHash<QString, QByteArray> archived = zip_files(QStringLiteral("server.zip"));
        QCOMPARE(archived.keys().size(), expected.size());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            // Presence is checked separately because value() returns an empty array for an unknown
            // name, which would pass for an empty document. QVERIFY2 prints the name of the
            // document rather than its bytes.
            QVERIFY2(archived.contains(it.key()), qPrintable(it.key()));
            QVERIFY2(archived.value(it.key()) == it.value(), qPrintable(it.key()));
        }
        // Progress has to end at the bytes that really exist, not at the sum of size_bytes in the
        // records. In the row "gone in a batch" the records add up to 10, but 7 is expected.
        qint64 bytes = 0;
        for (const QByteArray& content : expected)
            bytes += content.size();
        QCOMPARE(reported, bytes);

        server->restore_server(QStringLiteral("server.zip"));
        // Every record is counted here, including the one whose object is gone. The query below
        // asks only for paths starting with "server:", so it finds one record fewer in those rows.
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
        // The restore went onto the same server the backup came from. An equal count therefore
        // shows that the original objects were removed and no unused copies stayed behind.
        QCOMPARE(sql.scalar("SELECT COUNT(*) FROM pg_largeobject_metadata"), OptText(QString::number(expected.size())));
        // Every restored document is the register's, as after an upload: its
        // reading group reads it, nobody writes it, PUBLIC gets nothing.
        QCOMPARE(sql.scalar("SELECT COUNT(*) FROM pg_largeobject_metadata m"
                            " WHERE m.lomowner <> 'lieferanten_eigentuemer'::regrole OR m.lomacl IS NULL"
                            " OR NOT EXISTS (SELECT 1 FROM aclexplode(m.lomacl) a"
                            "  WHERE a.grantee = 'lieferanten_lesen'::regrole AND a.privilege_type = 'SELECT')"
                            " OR EXISTS (SELECT 1 FROM aclexplode(m.lomacl) a WHERE a.grantee = 0"
                            "  OR (a.grantee <> m.lomowner AND a.privilege_type <> 'SELECT'))"),
                 OptText("0"));
    }

    // Archives crafted against the server: each is refused with its reason
    // and leaves every row and every document on the server as it was; the
    // archive as the local program wrote it restores byte for byte.
    void crafted_archives_data()
    {
        QTest::addColumn<QStringList>("changes"); // run on the archive's app.db
        QTest::addColumn<QString>("lie");         // which entry's header does not match its bytes
        QTest::addColumn<QString>("message");     // empty: restored

        const QString refused = "Die Sicherung wird auf dem Server nicht wiederhergestellt: ";
        const QString no_admin =
            "Die Sicherung enthält kein Admin-Konto und wird auf dem Server nicht wiederhergestellt.";
        // The control case: no change and no lie. It passes through the same rebuilding of the
        // archive as the others, so their refusals come from the crafted detail and not from the
        // way the archive is put together.
        QTest::newRow("as written") << QStringList() << QString() << QString();
        // "server:" with an oid is how the server's own records name their documents. Taken over
        // from an archive, such a path would tie a restored record to a document that is already
        // on the server.
        QTest::newRow("another record's document")
            << QStringList{"UPDATE files SET path = 'server:{oid}/' || filename WHERE id = 1"} << QString()
            << refused + "Die Datei „{file1}“ (Datensatz 1) verweist auf ein Dokument außerhalb der Sicherung "
                         "(server:{oid}/{file1}).";
        // An oid is an unsigned 32-bit number, at most 4294967295, so 99999999999 cannot name any
        // object. It has to be refused with the same message, not with a conversion error from the
        // database.
        QTest::newRow("a document beyond any oid")
            << QStringList{"UPDATE files SET path = 'server:99999999999/x.pdf' WHERE id = 2"} << QString()
            << refused + "Die Datei „{file2}“ (Datensatz 2) verweist auf ein Dokument außerhalb der Sicherung "
                         "(server:99999999999/x.pdf).";
        QTest::newRow("one entry for two records")
            << QStringList{"UPDATE files SET path = (SELECT path FROM files WHERE id = 1) WHERE id = 2"} << QString()
            << refused + "Die Dateien „{file1}“ (Datensatz 1) und „{file2}“ (Datensatz 2) verweisen auf dasselbe "
                         "Dokument „{entry1}“.";
        // Joining record 2 with three rows inserts three copies, which become records 3 to 5. The
        // message names just the first pair that clashes, 2 and 3.
        QTest::newRow("one entry for many records")
            << QStringList{"INSERT INTO files (supplier_id, typ, filename, path) SELECT 1, 'allgemein', 'kopie', path"
                           " FROM files, (SELECT 1 UNION SELECT 2 UNION SELECT 3) WHERE files.id = 2"}
            << QString()
            << refused + "Die Dateien „{file2}“ (Datensatz 2) und „kopie“ (Datensatz 3) verweisen auf dasselbe "
                         "Dokument „{entry2}“.";
        // Record 2 gets the path of record 1 from "suppliers/" onwards, with backslashes and a
        // different folder in front. The two texts differ, so the clash shows only after both have
        // been reduced to the entry name.
        QTest::newRow("one entry in two spellings")
            << QStringList{"UPDATE files SET path = 'C:\\alt\\' || replace(substr((SELECT path FROM files"
                           " WHERE id = 1), instr((SELECT path FROM files WHERE id = 1), 'suppliers/')), '/', '\\')"
                           " WHERE id = 2"}
            << QString()
            << refused + "Die Dateien „{file1}“ (Datensatz 1) und „{file2}“ (Datensatz 2) verweisen auf dasselbe "
                         "Dokument „{entry1}“.";
        QTest::newRow("header smaller than the bytes") << QStringList() << "smaller"
                                                       << refused + "Das Dokument „{entry2}“ ist nicht so groß, wie "
                                                                    "das Archiv angibt.";
        // libzip finds this one itself when the entry ends early.
        QTest::newRow("header larger than the bytes") << QStringList() << "larger"
                                                      << "Zip archive inconsistent: '{entry2}'";
        QTest::newRow("no accounts") << QStringList{"DELETE FROM users"} << QString() << no_admin;
        QTest::newRow("only a viewer") << QStringList{"UPDATE users SET role = 'viewer'"} << QString() << no_admin;
        // Four admins, each unusable in its own way: a hash in capitals, one too short, an empty
        // one, and one stored as a BLOB. The last takes lower() of the first account's hash, which
        // the first statement has already changed, so that only its type is wrong.
        QTest::newRow("admin without a usable hash")
            << QStringList{"UPDATE users SET password_hash = upper(password_hash)",
                           "INSERT INTO users (username, password_hash, role) VALUES ('kurz', 'abc', 'admin')",
                           "INSERT INTO users (username, password_hash, role) VALUES ('leer', '', 'admin')",
                           "INSERT INTO users (username, password_hash, role) VALUES ('blob',"
                           " CAST((SELECT lower(password_hash) FROM users WHERE id = 1) AS BLOB), 'admin')"}
            << QString() << no_admin;
        // Read as a C string the hash would end after its 64 digits and look valid. The expected
        // message is the one about the missing admin, so the check of the accounts speaks before
        // the one for NUL characters.
        QTest::newRow("admin's hash with a NUL after its 64 digits")
            << QStringList{"UPDATE users SET password_hash = password_hash || char(0) || 'x'"} << QString() << no_admin;
        // The admin stays usable here, so the check for NUL characters gets its turn. SQLite can
        // store such a text, while a PostgreSQL text value cannot hold a NUL.
        QTest::newRow("NUL in a viewer's hash")
            << QStringList{"INSERT INTO users (username, password_hash, role) VALUES ('leser',"
                           " (SELECT password_hash FROM users WHERE id = 1) || char(0) || 'x', 'viewer')"}
            << QString() << refused + "Tabelle „users“, Spalte „password_hash“ (Datensatz 2) enthält ein Nullzeichen.";
        QTest::newRow("NUL in a supplier's name")
            << QStringList{"UPDATE suppliers SET name = 'Beispiel' || char(0) || ' GmbH' WHERE id = 1"} << QString()
            << refused + "Tabelle „suppliers“, Spalte „name“ (Datensatz 1) enthält ein Nullzeichen.";
        QTest::newRow("NUL in a contact's notes")
            << QStringList{"UPDATE contacts SET notizen = char(0) WHERE id = 2"} << QString()
            << refused + "Tabelle „contacts“, Spalte „notizen“ (Datensatz 2) enthält ein Nullzeichen.";
        QTest::newRow("NUL in a file name")
            << QStringList{"UPDATE files SET filename = 'rechnung.pdf' || char(0) || '.exe' WHERE id = 2"} << QString()
            << refused + "Tabelle „files“, Spalte „filename“ (Datensatz 2) enthält ein Nullzeichen.";
        QTest::newRow("NUL in a path") << QStringList{"UPDATE files SET path = path || char(0) || 'x' WHERE id = 1"}
                                       << QString()
                                       << refused +
                                              "Tabelle „files“, Spalte „path“ (Datensatz 1) enthält ein Nullzeichen.";
    }
    void crafted_archives()
    {
        QFETCH(QStringList, changes);
        QFETCH(QString, lie);
        QFETCH(QString, message);
        QStringList local_register;
        {
            SupplierService local;
            QVERIFY(local.login(QStringLiteral("admin"), kAdminPassword));
            write_file(QStringLiteral("quelle/a.pdf"), "erstes Dokument");
            // Three bytes above the limit for small documents, so this one is handled as a large
            // document. It is record 2, the one whose declared size the "lie" rows change.
            write_file(QStringLiteral("quelle/b.bin"), random_bytes(int(ServerBackup::kSmallDocument) + 3, 5));
            local.upload_file(1, QStringLiteral("allgemein"), QStringLiteral("quelle/a.pdf"));
            local.upload_file(1, QStringLiteral("preisliste_einkauf"), QStringLiteral("quelle/b.bin"));
            // Taken before any change is made. Only the row that restores successfully is compared
            // with it.
            local_register = register_of(local);
        }
        QHash<QString, QString> values;
        {
            SQLite::Database db("data/app.db", SQLite::OPEN_READWRITE);
            // The stored path may have a folder in front, so it is cut from "suppliers/" onwards,
            // which gives the name of the entry in the archive.
            SQLite::Statement files(db, "SELECT id, filename, substr(path, instr(path, 'suppliers/')) FROM files");
            while (files.executeStep()) {
                values.insert(QStringLiteral("file%1").arg(files.getColumn(0).getInt64()),
                              QString::fromStdString(files.getColumn(1).getString()));
                values.insert(QStringLiteral("entry%1").arg(files.getColumn(0).getInt64()),
                              QString::fromStdString(files.getColumn(2).getString()));
            }
        }

        const auto server = SupplierService::on_server(pg().conninfo());
        QVERIFY(login_admin(*server, pg()));
        write_file(QStringLiteral("quelle/alt.pdf"), "Dokument auf dem Server");
        const QString old_path =
            server->upload_file(1, QStringLiteral("allgemein"), QStringLiteral("quelle/alt.pdf")).text_or_empty("path");
        values.insert(QStringLiteral("oid"), QString::number(PgDatabase::content_oid(old_path).value_or(0)));

        {
            // The changes run only now because their placeholders need the original names, read
            // above, and the oid of the document just uploaded. The block closes the database
            // before the folder is archived.
            SQLite::Database db("data/app.db", SQLite::OPEN_READWRITE);
            for (const QString& change : changes)
                db.exec(filled(change, values).toStdString());
        }
        DataBackup::backup(QStringLiteral("data"), QStringLiteral("lokal.zip"));
        QVector<RawEntry> entries = raw_entries(QStringLiteral("lokal.zip"));
        // Only the declared size of the second record's entry is altered and its bytes stay as
        // they are. Without a lie the loop changes nothing, and the archive is still written anew.
        for (RawEntry& e : entries) {
            if (QString::fromUtf8(e.name) != values.value(QStringLiteral("entry2")))
                continue;
            if (lie == QLatin1String("smaller"))
                e.size = 100;
            else if (lie == QLatin1String("larger"))
                e.size += 1000;
        }
        write_file(QStringLiteral("boese.zip"), raw_zip(entries));

        const QStringList before = server_snapshot();
        // Stays empty when the restore succeeds, which is just what the control row expects as its
        // message.
        QString got;
        try {
            server->restore_server(QStringLiteral("boese.zip"));
        } catch (const AppError& e) {
            got = e.message();
        }
        QCOMPARE(got, filled(message, values));
        if (!message.isEmpty()) {
            QCOMPARE(server_snapshot(), before);
            QCOMPARE(read_file(server->local_document(old_path)), QByteArray("Dokument auf dem Server"));
        } else {
            QCOMPARE(register_of(*server), local_register);
            // The archive brings two documents, so the one uploaded to the server beforehand must
            // be gone.
            QCOMPARE(pg().sql().scalar("SELECT COUNT(*) FROM pg_largeobject_metadata"), OptText("2"));
        }
        // The connection goes on working.
        QCOMPARE(server->list_suppliers().size(), 1);
    }

    // Records on the server that name a document already gone or none that
    // could exist, or another record's, do not stop a restore: each document goes
    // once, and the next restore works as well.
    void old_documents_go_once_each()
    {
        {
            SupplierService local;
            QVERIFY(local.login(QStringLiteral("admin"), kAdminPassword));
            write_file(QStringLiteral("quelle/a.pdf"), "neu");
            local.upload_file(1, QStringLiteral("allgemein"), QStringLiteral("quelle/a.pdf"));
        }
        DataBackup::backup(QStringLiteral("data"), QStringLiteral("lokal.zip"));
        const auto server = SupplierService::on_server(pg().conninfo());
        QVERIFY(login_admin(*server, pg()));
        write_file(QStringLiteral("quelle/alt.pdf"), "alt");
        const QString shared =
            server->upload_file(1, QStringLiteral("allgemein"), QStringLiteral("quelle/alt.pdf")).text_or_empty("path");
        // The same file is uploaded a second time to get a document of its own, whose object is
        // then removed while the record remains.
        const QString gone =
            server->upload_file(1, QStringLiteral("allgemein"), QStringLiteral("quelle/alt.pdf")).text_or_empty("path");
        PgConnection& sql = pg().sql();
        sql.exec("SELECT lo_unlink($1::oid)", {QByteArray::number(PgDatabase::content_oid(gone).value_or(0))});
        // One number beyond the range of an oid, the zero oid, which no object ever has, and a
        // path that does not name a server document at all. Clearing out the old documents must
        // get past all three.
        for (const QString& path : {QStringLiteral("server:99999999999/x.pdf"), QStringLiteral("server:0/x.pdf"),
                                    QStringLiteral("/ordner/x.pdf")})
            sql.exec("INSERT INTO files (supplier_id, typ, filename, path) VALUES (1, 'allgemein', 'x', $1)",
                     {path.toUtf8()});
        // A second record on an uploaded document the server refuses itself.
        try {
            // The insert has to fail on "files_by_document". QFAIL leaves the test by returning,
            // not by throwing, so the catch below does not swallow it.
            sql.exec("INSERT INTO files (supplier_id, typ, filename, path) VALUES (1, 'allgemein', 'x', $1)",
                     {shared.toUtf8()});
            QFAIL("two records share a document");
        } catch (const AppError& e) {
            QVERIFY2(e.message().contains(QLatin1String("files_by_document")), qPrintable(e.message()));
        }

        // The first round clears the troublesome records, the second replaces what the first one
        // restored. One object after each round means that nothing was left over.
        for (int round = 0; round < 2; ++round) {
            server->restore_server(QStringLiteral("lokal.zip"));
            const QVector<FileRecord> files = server->all_files(1);
            QCOMPARE(files.size(), 1);
            QCOMPARE(read_file(server->local_document(files.first().text_or_empty("path"))), QByteArray("neu"));
            QCOMPARE(sql.scalar("SELECT COUNT(*) FROM pg_largeobject_metadata"), OptText("1"));
        }
    }

    // A record whose document the archive lacks keeps its place without one:
    // its path names no document, so opening it says the file is gone, and
    // deleting it takes nobody else's document.
    void a_missing_document_names_none()
    {
        QString missing_entry;
        {
            SupplierService local;
            QVERIFY(local.login(QStringLiteral("admin"), kAdminPassword));
            write_file(QStringLiteral("quelle/a.pdf"), "bleibt");
            write_file(QStringLiteral("quelle/b.pdf"), "fehlt");
            local.upload_file(1, QStringLiteral("allgemein"), QStringLiteral("quelle/a.pdf"));
            const QString path =
                local.upload_file(1, QStringLiteral("allgemein"), QStringLiteral("quelle/b.pdf")).text_or_empty("path");
            missing_entry = path.mid(path.indexOf(QLatin1String("suppliers/")));
        }
        DataBackup::backup(QStringLiteral("data"), QStringLiteral("lokal.zip"));
        // Copies every entry but that of b.pdf. The app.db inside still lists both records, so one
        // of them has no document in the archive.
        QVector<RawEntry> entries;
        for (const RawEntry& e : raw_entries(QStringLiteral("lokal.zip")))
            if (QString::fromUtf8(e.name) != missing_entry)
                entries << e;
        write_file(QStringLiteral("ohne-b.zip"), raw_zip(entries));

        const auto server = SupplierService::on_server(pg().conninfo());
        QVERIFY(login_admin(*server, pg()));
        server->restore_server(QStringLiteral("ohne-b.zip"));
        const QVector<FileRecord> files = server->all_files(1);
        QCOMPARE(files.size(), 2);
        // The two records are told apart by file name, so the test does not depend on the order in
        // which all_files returns them. The other one is then found by comparing addresses within
        // the same list.
        const FileRecord& kept = files.at(0).text_or_empty("filename").endsWith("a.pdf") ? files.at(0) : files.at(1);
        const FileRecord& without = &kept == &files.at(0) ? files.at(1) : files.at(0);
        QCOMPARE(without.text_or_empty("path"), QStringLiteral("fehlt:") + without.text_or_empty("filename"));
        QString got;
        try {
            server->local_document(without.text_or_empty("path"));
        } catch (const AppError& e) {
            got = e.message();
        }
        QCOMPARE(got, QStringLiteral("Datei nicht mehr vorhanden."));
        // The deletion must work although there is no document to remove. The read that follows
        // shows that the other record's document is untouched.
        server->delete_file(without.id());
        QCOMPARE(read_file(server->local_document(kept.text_or_empty("path"))), QByteArray("bleibt"));
    }

    // A refused or failed restore leaves the server's register as it was.
    void failed_restore_keeps_the_register_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<qint64>("cancel_after");
        QTest::addColumn<QString>("message");
        // A cancel_after of -1 means that the progress callback never asks to stop. The archive
        // itself is sound in this row, so only the missing admin rights can cause the refusal.
        QTest::newRow("writer") << "gut.zip" << false << qint64(-1) << "Admin-Rechte auf dem Server erforderlich.";
        QTest::newRow("no database") << "ohne.zip" << true << qint64(-1)
                                     << "Das Archiv ist kein Backup des Lieferantenregisters: Es enthält keine "
                                        "Datenbank (app.db).";
        QTest::newRow("no archive") << "kaputt.zip" << true << qint64(-1) << "Not a zip archive: 'kaputt.zip'";
        // With cancel_after at 1, a report of 0 bytes lets the restore go on and the first report
        // of any progress stops it. By then work has begun, so the unchanged snapshot shows that
        // it was undone.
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
        // The admin prepares the server in every row, including the one for the writer, who logs
        // in only after the upload. The snapshot is taken after that.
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

// Needs no display, yet creates the application object whose event loop QTest::qWait runs on. The
// .moc file is included below because the class with Q_OBJECT is defined in this source file
// rather than in a header.
QTEST_GUILESS_MAIN(TestServerBackup)
#include "test_server_backup.moc"
