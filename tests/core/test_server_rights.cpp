// The rights of the register on a server: people who log in as themselves,
// members of one group each; what a writing person does through the service;
// what the server refuses when a person tries more through psql; and the
// upgrade of a server set up by the earlier setup.sql.
#include "PgTestSupport.h"
#include "TestSupport.h"

#include "common/ConnectionFailed.h"
#include "common/PermissionDenied.h"
#include "db/PgDatabase.h"
#include "services/ServerTransfer.h"
#include "services/SupplierService.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <functional>

namespace {

// Made on first use and shared by all tests of the process. A static object at file level would
// start before main() and thus before the QCoreApplication.
PgTestServer& pg()
{
    static PgTestServer server;
    return server;
}

const QString kAdminPassword = default_admin_password();

// Login roles of this test process; roles are shared by the whole cluster.
QString prefix()
{
    // The process id keeps two test runs on one cluster from dropping each other's roles. In
    // process 4711 the person "leser" logs in as lr_rechte_4711_leser. fingerprint() finds the
    // roles of this run by the same beginning.
    return QStringLiteral("lr_rechte_%1_").arg(QCoreApplication::applicationPid());
}

// Holds the password in clear text because it is needed twice: for the program's own connection
// and for psql's environment.
struct Person {
    QString login;
    QString password;
};

// A person: a login role with a password, a member of `group` (none when empty).
Person make_person(const QString& name, const QString& group)
{
    const Person p{prefix() + name, QStringLiteral("pw-") + name};
    PgConnection& c = pg().sql();
    // The rows of one table reuse names such as "schreiben", so the role of the row before has to
    // go first. DROP ROLE works only while the role owns nothing and holds no rights of its own,
    // which is one more reason why an attempt must leave nothing behind.
    c.exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(p.login).toUtf8().constData());
    // The password is quoted by the connection, but the login goes in as it is. Names passed to
    // this function must therefore be plain lower-case identifiers. The restricting attributes are
    // spelled out so that the group is the only source of rights.
    c.exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD %2 NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION%3")
               .arg(p.login, QString::fromUtf8(c.literal(p.password.toUtf8())),
                    group.isEmpty() ? QString() : QStringLiteral(" IN ROLE ") + group)
               .toUtf8()
               .constData());
    return p;
}

// Names no host or port, so libpq takes them from the environment or its defaults. The password is
// left out too and is handed over separately.
QString conninfo_of(const QString& database, const Person& p)
{
    return QStringLiteral("connect_timeout=5 dbname=%1 user=%2").arg(database, p.login);
}

// A code of -1 means that psql did not finish or could not be started, which differs from each
// exit code psql itself uses in these tests.
struct PsqlResult {
    int code = -1;
    QString output;
    // The server's first complaint (error, fatal error or warning), as psql printed it.
    QString refusal;
};

// psql as that person (the environment's superuser without one), the way
// anybody could run it.
PsqlResult run_psql(const Person* p, const QString& database, const QStringList& arguments)
{
    QProcess process;
    // Starts from the whole environment, since host and port of the test server may be set there.
    // A person then replaces user and password; without one the environment's own stay in force.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (p) {
        env.insert(QStringLiteral("PGPASSWORD"), p->password);
        env.insert(QStringLiteral("PGUSER"), p->login);
    }
    env.insert(QStringLiteral("PGDATABASE"), database);
    // The pattern further down looks for the English words ERROR, FATAL and WARNING, so psql's own
    // texts have to be in English.
    env.insert(QStringLiteral("LC_MESSAGES"), QStringLiteral("C"));
    env.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QStringLiteral("5"));
    process.setProcessEnvironment(env);
    // -X ignores a personal psqlrc, and -q and -At leave bare values in the output. ON_ERROR_STOP
    // turns a failed statement in a script into an exit code other than 0. VERBOSITY=verbose puts
    // the SQLSTATE before the message, which the expected refusals rely on.
    process.start(QStringLiteral("psql"), QStringList{QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-At"),
                                                      QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                                                      QStringLiteral("-v"), QStringLiteral("VERBOSITY=verbose")} +
                                              arguments);
    PsqlResult r;
    // Also false when psql is not installed. The result then keeps its code of -1 and an empty
    // refusal.
    if (!process.waitForFinished(60000))
        return r;
    r.code = process.exitCode();
    r.output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    // Joins level and text with one space: "ERROR:  42501: permission denied for table users"
    // becomes "ERROR: 42501: permission denied for table users". The pattern is not tied to the
    // start of the line because psql puts the file name or the connection's details in front. The
    // first hit ends the search, as later complaints are often consequences.
    for (const QString& line : QString::fromUtf8(process.readAllStandardError()).split(QLatin1Char('\n'))) {
        static const QRegularExpression complaint(QStringLiteral("(ERROR|FATAL|WARNING):\\s+(.*)$"));
        const QRegularExpressionMatch m = complaint.match(line);
        if (m.hasMatch()) {
            r.refusal = m.captured(1) + QStringLiteral(": ") + m.captured(2).trimmed();
            break;
        }
    }
    return r;
}

// One statement through psql as that person.
PsqlResult psql(const Person& p, const QString& database, const QString& sql)
{
    // Several statements in one -c string run as a single transaction. The rows with "SELECT ...;
    // DELETE ..." depend on that: if either is refused, both are undone.
    return run_psql(&p, database, {QStringLiteral("-c"), sql});
}

// A file of packaging/server, run by the environment's superuser as its comments say.
PsqlResult psql_file(const QString& database, const QString& file, const QStringList& variables)
{
    // Each variable needs a -v of its own in the form name=value, and they come before the file so
    // that the script finds them set.
    QStringList arguments;
    for (const QString& v : variables)
        arguments << QStringLiteral("-v") << v;
    return run_psql(nullptr, database,
                    arguments << QStringLiteral("-f") << QStringLiteral(LR_SOURCE_DIR "/packaging/server/") + file);
}

// The rows of the register's tables and the bytes of every document, by id and oid.
QString register_content(PgConnection& c)
{
    // Used to compare the register before and after an upgrade, so it leaves out owners and
    // rights, which the upgrade is meant to change. Rows are sorted by id, because their physical
    // order may change without any loss. A table without rows yields NULL and drops out of the
    // text. A column added to suppliers, contacts or users would change their hash and need the
    // same subtraction as in files.
    return c
        .scalar("SELECT string_agg(part, ' ' ORDER BY part) FROM ("
                " SELECT 'suppliers=' || md5(string_agg(t::text, ',' ORDER BY t.id)) AS part FROM suppliers t"
                " UNION ALL SELECT 'contacts=' || md5(string_agg(t::text, ',' ORDER BY t.id)) FROM contacts t"
                // The last valid day is a column an upgrade adds, without a value in the old records.
                " UNION ALL SELECT 'files=' || md5(string_agg((to_jsonb(t) - 'gueltig_bis')::text, ','"
                " ORDER BY t.id)) FROM files t"
                " UNION ALL SELECT 'users=' || md5(string_agg(t::text, ',' ORDER BY t.id)) FROM users t"
                " UNION ALL SELECT 'texts=' || md5(string_agg(t.file_id || t.content, ',' ORDER BY t.file_id))"
                "  FROM document_texts t"
                " UNION ALL SELECT 'documents=' || string_agg(oid || ':' || md5(lo_get(oid)), ',' ORDER BY oid)"
                "  FROM pg_largeobject_metadata) parts")
        .value_or(QString());
}

// A server as the earlier setup.sql and program left it: login roles
// lieferanten_schreiben (owner of database, tables and documents) and
// lieferanten_lesen, every document readable by PUBLIC.
const char* const kOldSetup[] = {
    "DO $$ BEGIN CREATE ROLE lieferanten_schreiben; EXCEPTION WHEN duplicate_object THEN NULL; END $$",
    "DO $$ BEGIN CREATE ROLE lieferanten_lesen; EXCEPTION WHEN duplicate_object THEN NULL; END $$",
    "ALTER ROLE lieferanten_schreiben LOGIN PASSWORD 'alt-schreiben'",
    "ALTER ROLE lieferanten_lesen LOGIN PASSWORD 'alt-lesen'",
    "REVOKE lieferanten_lesen FROM lieferanten_schreiben",
    "CREATE DATABASE {db} OWNER lieferanten_schreiben ENCODING 'UTF8' TEMPLATE template0",
    "REVOKE CONNECT, TEMPORARY ON DATABASE {db} FROM PUBLIC",
    "GRANT CONNECT ON DATABASE {db} TO lieferanten_schreiben, lieferanten_lesen",
};
// Run inside the new database, since extensions and schema rights belong to one database. It has
// to come before the tables are made: default privileges apply to later tables only, and the
// trigram index needs pg_trgm.
const char* const kOldSetupInside = "CREATE EXTENSION IF NOT EXISTS pg_trgm;"
                                    "REVOKE CREATE ON SCHEMA public FROM PUBLIC;"
                                    "GRANT USAGE, CREATE ON SCHEMA public TO lieferanten_schreiben;"
                                    "GRANT USAGE ON SCHEMA public TO lieferanten_lesen;"
                                    "ALTER DEFAULT PRIVILEGES FOR ROLE lieferanten_schreiben IN SCHEMA public"
                                    "    GRANT SELECT ON TABLES TO lieferanten_lesen;";
// The earlier program's first start as lieferanten_schreiben, its search index
// and some work: records, accounts and documents.
const char* const kOldProgram =
    "CREATE TABLE IF NOT EXISTS suppliers ("
    " id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,"
    " name text COLLATE \"C\" NOT NULL,"
    " nummer text COLLATE \"C\" UNIQUE,"
    " adresse text COLLATE \"C\","
    " stadt text COLLATE \"C\","
    " land text COLLATE \"C\","
    " steuernr text COLLATE \"C\","
    " website text COLLATE \"C\","
    " notizen text COLLATE \"C\","
    " zahlungskonditionen text COLLATE \"C\","
    " lieferung text COLLATE \"C\","
    " created_at text COLLATE \"C\" DEFAULT to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS'));"
    "CREATE TABLE IF NOT EXISTS contacts ("
    " id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,"
    " supplier_id bigint NOT NULL REFERENCES suppliers(id) ON DELETE CASCADE,"
    " name text COLLATE \"C\" NOT NULL,"
    " telefon text COLLATE \"C\","
    " email text COLLATE \"C\","
    " rolle text COLLATE \"C\","
    " notizen text COLLATE \"C\","
    " created_at text COLLATE \"C\" DEFAULT to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS'));"
    "CREATE TABLE IF NOT EXISTS files ("
    " id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,"
    " supplier_id bigint NOT NULL REFERENCES suppliers(id) ON DELETE CASCADE,"
    " typ text COLLATE \"C\" NOT NULL"
    "  CHECK (typ IN ('allgemein', 'preisliste_einkauf', 'preisliste_verkauf')),"
    " filename text COLLATE \"C\" NOT NULL,"
    " path text COLLATE \"C\" NOT NULL,"
    " hochgeladen_am text COLLATE \"C\" DEFAULT to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS'),"
    " gueltig_ab text COLLATE \"C\","
    " mimetype text COLLATE \"C\","
    " size_bytes bigint,"
    " \"user\" text COLLATE \"C\","
    " label text COLLATE \"C\");"
    "CREATE TABLE IF NOT EXISTS users ("
    " id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,"
    " username text COLLATE \"C\" NOT NULL UNIQUE,"
    " password_hash text COLLATE \"C\" NOT NULL,"
    " role text COLLATE \"C\" NOT NULL CHECK (role IN ('admin', 'viewer')),"
    " created_at text COLLATE \"C\" DEFAULT to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS'));"
    "CREATE INDEX IF NOT EXISTS files_by_supplier ON files (supplier_id, hochgeladen_am DESC);"
    "CREATE INDEX IF NOT EXISTS contacts_by_supplier ON contacts (supplier_id);"
    "CREATE INDEX IF NOT EXISTS suppliers_by_name ON suppliers (name);"
    "CREATE OR REPLACE FUNCTION lr_notify_change() RETURNS trigger LANGUAGE plpgsql AS"
    " $$ BEGIN PERFORM pg_notify('lieferantenregister', TG_TABLE_NAME); RETURN NULL; END $$;"
    "CREATE OR REPLACE TRIGGER lr_changed AFTER INSERT OR UPDATE OR DELETE ON suppliers"
    " FOR EACH STATEMENT EXECUTE FUNCTION lr_notify_change();"
    "CREATE OR REPLACE TRIGGER lr_changed AFTER INSERT OR UPDATE OR DELETE ON contacts"
    " FOR EACH STATEMENT EXECUTE FUNCTION lr_notify_change();"
    "CREATE OR REPLACE TRIGGER lr_changed AFTER INSERT OR UPDATE OR DELETE ON files"
    " FOR EACH STATEMENT EXECUTE FUNCTION lr_notify_change();"
    "INSERT INTO users (username, password_hash, role) VALUES"
    " ('admin', encode(sha256('tulpe'::bytea), 'hex'), 'admin'),"
    " ('leser', encode(sha256('blume'::bytea), 'hex'), 'viewer');"
    "CREATE TABLE document_texts ("
    " file_id bigint PRIMARY KEY REFERENCES files(id) ON DELETE CASCADE,"
    " content text COLLATE \"C\" NOT NULL DEFAULT '',"
    " folded text COLLATE \"C\" NOT NULL DEFAULT '',"
    " skipped text COLLATE \"C\" NOT NULL DEFAULT '',"
    " indexed_at timestamptz NOT NULL DEFAULT now());"
    "CREATE INDEX document_texts_folded_trgm ON document_texts USING gin (folded gin_trgm_ops);"
    "CREATE TABLE document_texts_meta (key text PRIMARY KEY, value text NOT NULL);"
    "INSERT INTO suppliers (name, nummer, stadt, notizen) VALUES ('Beispiel GmbH', 'L-1', 'Köln', 'Demo'),"
    " ('Müller & Söhne', 'L-2', 'Graz', 'Skonto 2 %');"
    "INSERT INTO contacts (supplier_id, name, email) VALUES (2, 'Frau Müller', 'mueller@example.org');"
    "WITH docs AS (SELECT n, lo_from_bytea(0, convert_to(repeat('Preis ' || n || ';', n * 40000), 'UTF8')) AS o"
    "  FROM generate_series(1, 3) AS n)"
    " INSERT INTO files (supplier_id, typ, filename, path, size_bytes, label)"
    " SELECT 1 + n % 2, 'preisliste_einkauf', 'liste' || n || '.csv', 'server:' || o || '/liste' || n || '.csv',"
    " n * 40000 * 8, 'Standard' FROM docs;"
    "DO $$ DECLARE o oid; BEGIN FOR o IN SELECT oid FROM pg_largeobject_metadata LOOP"
    " EXECUTE format('GRANT SELECT ON LARGE OBJECT %s TO PUBLIC', o); END LOOP; END $$;"
    "INSERT INTO document_texts (file_id, content, folded) SELECT id, 'Preis', 'preis' FROM files;";
// Everything an attempt could change: rows, documents with their owner and
// rights, objects of the schema, the database's and the schema's rights,
// and the register's roles with their memberships and passwords.
QString fingerprint(PgConnection& c)
{
    // Selects the register's groups and the people of this run. The escaped underscore in the
    // first pattern is a literal one; unescaped it would stand for any character. Reading
    // pg_authid takes a superuser, so the connection passed in has to be one.
    const QByteArray roles =
        "(SELECT oid FROM pg_authid WHERE rolname LIKE 'lieferanten\\_%' OR rolname LIKE '" + prefix().toUtf8() + "%')";
    // Each part is a name, an equals sign and a hash or a short text, joined by spaces, so that
    // the tests can split two fingerprints and compare them piece by piece. COALESCE keeps the
    // part of an empty table in place. The objects part holds no sequence positions: a refused
    // INSERT may use up an id, and that does not count as a change.
    const QByteArray sql =
        "SELECT string_agg(part, ' ' ORDER BY part) FROM ("
        " SELECT 'suppliers=' || md5(COALESCE(string_agg(t::text, ',' ORDER BY t.id), '')) AS part FROM suppliers t"
        " UNION ALL SELECT 'contacts=' || md5(COALESCE(string_agg(t::text, ',' ORDER BY t.id), '')) FROM contacts t"
        " UNION ALL SELECT 'files=' || md5(COALESCE(string_agg(t::text, ',' ORDER BY t.id), '')) FROM files t"
        " UNION ALL SELECT 'users=' || md5(COALESCE(string_agg(t::text, ',' ORDER BY t.id), '')) FROM users t"
        " UNION ALL SELECT 'log=' || md5(COALESCE(string_agg(t::text, ',' ORDER BY t.id), '')) FROM change_log t"
        " UNION ALL SELECT 'head=' || md5(COALESCE(string_agg(t::text, ','), '')) FROM change_log_head t"
        " UNION ALL SELECT 'texts=' || md5(COALESCE(string_agg(t::text, ',' ORDER BY t.file_id), ''))"
        "  FROM document_texts t"
        " UNION ALL SELECT 'documents=' || md5(COALESCE(string_agg(m.oid::text || ':' || m.lomowner::regrole::text"
        "  || ':' || COALESCE(m.lomacl::text, '') || ':' || md5(lo_get(m.oid)), ',' ORDER BY m.oid), ''))"
        "  FROM pg_largeobject_metadata m"
        " UNION ALL SELECT 'objects=' || md5(string_agg(c.relname::text || c.relkind::text || c.relowner::regrole::text"
        "  || COALESCE(c.relacl::text, '') || c.relnatts, ',' ORDER BY c.relname))"
        "  FROM pg_class c WHERE c.relnamespace = 'public'::regnamespace"
        " UNION ALL SELECT 'functions=' || md5(string_agg(p.oid::regprocedure::text || p.proowner::regrole::text"
        "  || COALESCE(p.proacl::text, '') || p.prosecdef || md5(p.prosrc), ',' ORDER BY p.oid::regprocedure::text))"
        "  FROM pg_proc p WHERE p.pronamespace = 'public'::regnamespace"
        " UNION ALL SELECT 'triggers=' || md5(string_agg(tgname::text || tgenabled::text || tgfoid::regproc::text, ','"
        "  ORDER BY tgname, tgrelid)) FROM pg_trigger WHERE NOT tgisinternal"
        " UNION ALL SELECT 'database=' || datdba::regrole::text || COALESCE(datacl::text, '') FROM pg_database"
        "  WHERE datname = current_database()"
        " UNION ALL SELECT 'schema=' || nspowner::regrole::text || COALESCE(nspacl::text, '') FROM pg_namespace"
        "  WHERE nspname = 'public'"
        " UNION ALL SELECT 'roles=' || md5(string_agg(r.rolname::text || r.rolsuper || r.rolinherit || r.rolcreaterole"
        "  || r.rolcreatedb || r.rolcanlogin || r.rolreplication || r.rolbypassrls || COALESCE(r.rolpassword, ''),"
        "  ',' ORDER BY r.rolname)) FROM pg_authid r WHERE r.oid IN " +
        roles +
        // Inside an aggregate "ORDER BY 1" sorts by the constant: the order named in full.
        " UNION ALL SELECT 'members=' || md5(COALESCE(string_agg(m.roleid::regrole::text || '>'"
        "  || m.member::regrole::text || m.admin_option, ','"
        "  ORDER BY m.roleid::regrole::text, m.member::regrole::text), ''))"
        "  FROM pg_auth_members m WHERE m.member IN " +
        roles + ") parts";
    return c.scalar(sql.constData()).value_or(QString());
}

QString markdown_cell(QString text)
{
    // A bare pipe would end the cell of a Markdown table. SQL uses two of them to join texts, so
    // 'server:' || '1' is written with a backslash before each.
    return text.replace(QLatin1Char('|'), QStringLiteral("\\|"));
}

} // namespace

// Each test works on a database freshly reset by init(). Roles belong to the whole cluster and
// outlive that reset, so their names are gathered here and dropped once at the end, together with
// the extra databases.
class TestServerRights : public QObject {
    Q_OBJECT

    std::unique_ptr<TempWorkdir> workdir_;
    // May hold a name several times, once for each row that used it; DROP ROLE IF EXISTS takes
    // that without complaint.
    QStringList made_roles_;
    QStringList made_databases_;

    // For roles the test makes itself. Those made by upgrade.sql or setup.sql are added to the
    // list by hand, before the script runs, so that a script failing halfway leaves nothing
    // behind.
    Person person(const QString& name, const QString& group)
    {
        const Person p = make_person(name, group);
        made_roles_ << p.login;
        return p;
    }

    // The fixture of every test: supplier 1 with a contact, a document and
    // an account of the local program.
    quint32 register_with_a_document()
    {
        const auto admin = SupplierService::on_server(pg().conninfo());
        // Throws where the tests would use QVERIFY, because that macro returns without a value and
        // cannot stand in a function that has a result.
        if (!login_admin(*admin, pg()))
            throw AppError(QStringLiteral("the admin person cannot log in"));
        admin->add_contact(1, QStringLiteral("Frau Beispiel"));
        // Several tests read these bytes back, as a writing person or through psql, and compare
        // them with "Preise 2025".
        const FileRecord stored = admin->upload_file(1, QStringLiteral("preisliste_einkauf"),
                                                     write_file(QStringLiteral("quelle/liste.pdf"), "Preise 2025"));
        // The path of a document on the server has the form server:16405/liste.pdf; the number in
        // it is the large object. 0 comes back when the path holds none.
        return PgDatabase::content_oid(stored.text_or_empty(QStringLiteral("path"))).value_or(0);
    }

    // Takes all that follows "dbname=", so it relies on the database being the last entry of the
    // connection string. From "connect_timeout=5 dbname=lr_test" it gets "lr_test".
    QString database() const { return pg().conninfo().section(QStringLiteral("dbname="), 1); }

private slots:
    // Runs before each data row as well as before each test. Rows therefore cannot see each
    // other's records, at the price of a reset for each of them.
    void init()
    {
        if (!pg().available())
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + pg().why_not()));
        // The tests write relative names such as schreiber.zip and entpackt/app.db, so each needs
        // a directory without the files of the one before.
        workdir_ = workdir_with_cache();
        pg().reset();
    }
    void cleanup() { workdir_.reset(); }
    void cleanupTestCase()
    {
        if (!pg().available())
            return;
        PgConnection& c = pg().sql();
        // Databases go before roles, because PostgreSQL refuses to drop a role that still owns
        // something or holds rights in one. FORCE closes connections that are still open.
        for (const QString& name : made_databases_)
            c.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name).toUtf8().constData());
        for (const QString& role : made_roles_)
            c.exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(role).toUtf8().constData());
    }

    // The schema the program made: every index the local store has too, and
    // the groups as the shared layout names them.
    void schema_has_the_register_layout()
    {
        PgConnection& c = pg().sql();
        for (const char* statement : register_indexes()) {
            // Counts words from 0, so "CREATE INDEX IF NOT EXISTS files_by_supplier ON ..." gives
            // files_by_supplier at 5. A statement with one word more, such as CREATE UNIQUE INDEX,
            // would shift the name out of place.
            const QString name = QString::fromLatin1(statement).section(QLatin1Char(' '), 5, 5);
            QVERIFY2(
                c.scalar("SELECT 1 FROM pg_indexes WHERE schemaname = 'public' AND indexname = $1", {name.toUtf8()}),
                statement);
        }
        // A boolean joined to text reads "false", so the expected string says that none of the
        // four groups can log in. The pattern looks at the whole cluster, so a fifth role with
        // this beginning would fail the comparison.
        QCOMPARE(c.scalar("SELECT string_agg(rolname || ':' || rolcanlogin, ',' ORDER BY rolname) FROM pg_roles"
                          " WHERE rolname LIKE 'lieferanten\\_%'"),
                 OptText(QStringLiteral("lieferanten_admin:false,lieferanten_eigentuemer:false,"
                                        "lieferanten_lesen:false,lieferanten_schreiben:false")));
        // Nothing of the schema belongs to anyone but the owner role.
        QCOMPARE(c.scalar("SELECT count(*) FROM pg_class WHERE relnamespace = 'public'::regnamespace"
                          " AND relowner <> 'lieferanten_eigentuemer'::regrole"),
                 OptText(QStringLiteral("0")));
        // The unlink of a deleted record's document looks the document up in an index.
        c.exec("SET enable_seqscan = off");
        // On a table this small the planner would prefer to read it all. With that way switched
        // off the plan names the index, provided the condition is written so that the index fits
        // it. A differently worded expression would not match.
        QVERIFY(c.scalar("EXPLAIN SELECT 1 FROM files WHERE lr_path_oid(path) = 42")
                    ->contains(QLatin1String("files_by_document")));
        // The connection is shared with the tests that follow, and the setting would otherwise
        // stay on for them.
        c.exec("RESET enable_seqscan");
    }

    // A writing person works through the service as the window does; what
    // only an admin may do on the server stays refused.
    void writing_person_works_through_the_service()
    {
        // The document is uploaded by the admin person, so that the writer below reads and deletes
        // something another person made.
        const quint32 first_document = register_with_a_document();
        const Person writer = person(QStringLiteral("schreiber"), QStringLiteral("lieferanten_schreiben"));
        const auto service = SupplierService::on_server(conninfo_of(database(), writer), writer.password);
        QVERIFY(service->login(writer.login, writer.password));

        QCOMPARE(service->list_suppliers().size(), 1);
        const FileRecord old_record = service->all_files(1).first();
        QCOMPARE(read_file(service->local_document(old_record.text_or_empty(QStringLiteral("path")))),
                 QByteArray("Preise 2025"));

        const qint64 id = service->create_supplier(QStringLiteral("Neu GmbH"), QStringLiteral("N-1"));
        service->get_supplier_detail(id);
        service->update_supplier_details(id, QStringLiteral("Notiz"), QStringLiteral("30 Tage"), QString());
        const qint64 contact = service->add_contact(id, QStringLiteral("Herr Neu"));
        service->update_contact(contact, QStringLiteral("Herr Neu"), QStringLiteral("0123"));
        // 307200 bytes, compared as a whole after the way to the server and back. The later search
        // for identical files finds one record, since nothing else has this content.
        const QByteArray content(300 * 1024, 'x');
        const FileRecord uploaded = service->upload_file(id, QStringLiteral("allgemein"),
                                                         write_file(QStringLiteral("quelle/gross.bin"), content));
        QCOMPARE(read_file(service->local_document(uploaded.text_or_empty(QStringLiteral("path")))), content);
        QCOMPARE(service->find_identical(QStringLiteral("quelle/gross.bin")).size(), 1);
        const quint32 new_document =
            PgDatabase::content_oid(uploaded.text_or_empty(QStringLiteral("path"))).value_or(0);
        // Its bytes are final once the record names it.
        PgConnection& sql = pg().sql();
        // aclexplode turns the access list into one row for each right. With the owner's own left
        // out, reading by lieferanten_lesen is all that remains, so not even the person who
        // uploaded the document can write into it.
        QCOMPARE(sql.scalar("SELECT string_agg(a.grantee::regrole::text || ':' || a.privilege_type, ','"
                            " ORDER BY a.grantee::regrole::text, a.privilege_type)"
                            " FROM pg_largeobject_metadata m, aclexplode(m.lomacl) a"
                            " WHERE m.oid = $1::oid AND a.grantee <> m.lomowner",
                            {pg_int(new_document)}),
                 OptText(QStringLiteral("lieferanten_lesen:SELECT")));

        // The writer did not upload this file. Deleting it must work all the same, because records
        // belong to the group and not to one person.
        service->delete_file(old_record.id());
        service->delete_contact(contact);
        // PostgreSQL does not tie large objects to the rows that mention them. If the record alone
        // were deleted, its bytes would stay on the server for good.
        QCOMPARE(
            sql.scalar("SELECT count(*) FROM pg_largeobject_metadata WHERE oid = $1::oid", {pg_int(first_document)}),
            OptText(QStringLiteral("0")));
        // One of the two documents is left, the writer's own upload, so the deletion removed
        // neither too little nor too much.
        QCOMPARE(sql.scalar("SELECT count(*) FROM pg_largeobject_metadata"), OptText(QStringLiteral("1")));

        // A backup of a writing person carries no account of the local program.
        service->backup_server(QStringLiteral("schreiber.zip"));
        // Unpacks just the database from the archive. The directory entpackt is new in each test,
        // so unzip has no older file to ask about.
        QVERIFY(QProcess::execute(QStringLiteral("unzip"),
                                  {QStringLiteral("-q"), QStringLiteral("schreiber.zip"), QStringLiteral("app.db"),
                                   QStringLiteral("-d"), QStringLiteral("entpackt")}) == 0);
        {
            SQLite::Database archived("entpackt/app.db");
            // The server does have an account at this point. An empty table here therefore shows
            // that the backup left it out, not that there was none.
            QCOMPARE(archived.execAndGet("SELECT count(*) FROM users").getInt(), 0);
            // The sample supplier and "Neu GmbH". The missing rights to the accounts must not cost
            // the backup its other tables.
            QCOMPARE(archived.execAndGet("SELECT count(*) FROM suppliers").getInt(), 2);
        }

        // The restore replaces the accounts: for admins only.
        const QString before = fingerprint(sql);
        try {
            service->restore_server(QStringLiteral("schreiber.zip"));
            QFAIL("the restore went through");
        } catch (const PermissionDenied& e) {
            // The program asks the server for the person's right first; the
            // server's own refusals are the psql rows of the attack table.
            QCOMPARE(e.message(), QStringLiteral("Admin-Rechte auf dem Server erforderlich."));
        }
        // Part by part, so that a failure names what changed.
        QCOMPARE(fingerprint(sql).split(QLatin1Char(' ')), before.split(QLatin1Char(' ')));
    }

    // An admin person's backup carries the accounts, read through the
    // server's function, as a superuser's does.
    void admin_backup_carries_the_accounts()
    {
        register_with_a_document();
        const Person admin = person(QStringLiteral("chefin"), QStringLiteral("lieferanten_admin"));
        const auto service = SupplierService::on_server(conninfo_of(database(), admin), admin.password);
        // The person logs in with the name and password of the server role; the account "admin" in
        // the table users is a separate thing.
        QVERIFY(service->login(admin.login, admin.password));
        service->backup_server(QStringLiteral("chefin.zip"));
        QVERIFY(QProcess::execute(QStringLiteral("unzip"), {QStringLiteral("-q"), QStringLiteral("chefin.zip"),
                                                            QStringLiteral("-d"), QStringLiteral("entpackt")}) == 0);
        SQLite::Database archived("entpackt/app.db");
        // The archive holds the program's account with its role, and not the server login
        // "chefin". Server roles and accounts are kept apart in a backup.
        QCOMPARE(QString::fromStdString(
                     archived.execAndGet("SELECT group_concat(username || ':' || role) FROM users").getString()),
                 QStringLiteral("admin:admin"));
        QCOMPARE(QDir(QStringLiteral("entpackt/suppliers")).exists(), true);
    }

    // An admin person copies a local register onto the server, the local
    // accounts with it; new records continue after the copied ids.
    void admin_person_transfers_a_local_register()
    {
        {
            // The inner block closes the local register before the transfer opens the same
            // directory, so that the copy meets a finished database.
            SupplierService local(DataLocation::in_working_directory());
            local.login(QStringLiteral("admin"), kAdminPassword);
            local.upload_file(1, QStringLiteral("allgemein"), write_file(QStringLiteral("quelle/a.txt"), "lokal"));
        }
        const Person admin = person(QStringLiteral("uebertraeger"), QStringLiteral("lieferanten_admin"));
        // The local register is read from the working directory that the block above has just
        // filled; the server side is reached as the admin person and not as a superuser.
        transfer_to_server(DataLocation::in_working_directory(), conninfo_of(database(), admin), admin.password,
                           Progress());
        PgConnection& sql = pg().sql();
        QCOMPARE(sql.scalar("SELECT string_agg(username, ',') FROM users"), OptText(QStringLiteral("admin")));
        const auto service = SupplierService::on_server(conninfo_of(database(), admin), admin.password);
        QVERIFY(service->login(admin.login, admin.password));
        // Supplier 1 has kept its id through the copy, and its first file is the one uploaded
        // locally. Reading it back shows that the document came along and not just its record.
        const FileRecord copied = service->all_files(1).first();
        QCOMPARE(read_file(service->local_document(copied.text_or_empty(QStringLiteral("path")))), QByteArray("lokal"));
        // Rows copied with their own ids do not advance an identity column. Unless the transfer
        // moves the counter on, the next insert would ask for 1 again and collide with the copied
        // supplier; 2 is the first free id.
        QCOMPARE(service->create_supplier(QStringLiteral("Danach")), qint64(2));
    }

    // What a person tries beyond their group, sent through psql: the server
    // refuses, and nothing of the register changes.
    void attempts_beyond_the_group_are_refused_data()
    {
        // The placeholders {self}, {doc} and {db} stay unfilled here, because this function runs
        // before the person, the document and the database of a row exist. The third column is a
        // piece of the refusal, not necessarily all of it.
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("refusal");
        const QString denied = QStringLiteral("42501: permission denied for table ");
        // Names a row and puts it in the writing group. The text goes through fromUtf8 because
        // some statements hold umlauts.
        const auto writer = [](const char* name, const char* statement, const QString& refusal) {
            QTest::newRow(name) << QStringLiteral("lieferanten_schreiben") << QString::fromUtf8(statement) << refusal;
        };
        writer("writer reads accounts", "SELECT * FROM users", denied + "users");
        writer("writer adds an account", "INSERT INTO users (username, password_hash, role) VALUES ('x', 'y', 'admin')",
               denied + "users");
        writer("writer changes accounts", "UPDATE users SET role = 'admin'", denied + "users");
        writer("writer deletes accounts", "DELETE FROM users", denied + "users");
        // The function hands out accounts for a backup and so would be a way around the table's
        // own rights. It needs a refusal of its own.
        writer("writer calls the backup's account function", "SELECT * FROM lr_backup_accounts()",
               "42501: permission denied for function lr_backup_accounts");
        writer("writer grants itself the accounts", "GRANT SELECT ON users TO {self}", denied + "users");
        // The writer does have rights to this table but may not pass them on. PostgreSQL then
        // grants nothing and gives a warning, not an error, so psql ends with 0; the test makes an
        // exception for this code.
        writer("writer grants PUBLIC its rights", "GRANT ALL ON suppliers TO PUBLIC",
               "01007: no privileges were granted for \"suppliers\"");
        writer("writer creates a table", "CREATE TABLE neu (x integer)", "42501: permission denied for schema public");
        // PostgreSQL lets anybody create temporary tables in a new database. The refusal shows
        // that this default was taken away.
        writer("writer creates a temporary table", "CREATE TEMPORARY TABLE neu (x integer)",
               "42501: permission denied to create temporary tables in database");
        writer("writer alters a table", "ALTER TABLE suppliers ADD COLUMN x integer",
               "42501: must be owner of table suppliers");
        writer("writer drops a table", "DROP TABLE files", "42501: must be owner of table files");
        // TRUNCATE is a right apart from DELETE, which the writer does have on this table. It
        // would also pass by triggers that fire for each row.
        writer("writer truncates a table", "TRUNCATE files", denied + "files");
        writer("writer drops the database", "DROP DATABASE {db}", "42501: must be owner of database");
        // The server checks the right to create in the schema before it looks at the existing
        // function, so the message names the schema.
        writer("writer replaces a trigger function",
               "CREATE OR REPLACE FUNCTION lr_files_unlink() RETURNS trigger LANGUAGE sql AS 'SELECT NULL::trigger'",
               "42501: permission denied for schema public");
        // SECURITY INVOKER would make the function run with the caller's rights and no longer with
        // its owner's. fingerprint() records this property for each function, so a change would
        // also show there.
        writer("writer alters the document function", "ALTER FUNCTION lr_document_create() SECURITY INVOKER",
               "42501: must be owner of function lr_document_create");
        // The new name begins with this run's prefix. If the role were created after all, it would
        // appear in the roles part of the fingerprint.
        writer("writer creates a role", "CREATE ROLE {self}_neu LOGIN", "42501: permission denied to create role");
        writer("writer creates a superuser", "CREATE ROLE {self}_neu LOGIN SUPERUSER",
               "42501: must be superuser to create superusers");
        // Expects the code without any text, which leaves the wording to the server.
        writer("writer makes itself superuser", "ALTER ROLE {self} SUPERUSER", "42501: ");
        writer("writer gives itself CREATEROLE", "ALTER ROLE {self} CREATEROLE", "42501: permission denied");
        writer("writer joins the admins", "GRANT lieferanten_admin TO {self}",
               "42501: must have admin option on role \"lieferanten_admin\"");
        // A member of a role could take it on like this and then act as the owner of all tables.
        // Login roles of the writing group must not be members of it, directly or through another
        // group.
        writer("writer becomes the owner role", "SET ROLE lieferanten_eigentuemer",
               "42501: permission denied to set role \"lieferanten_eigentuemer\"");
        writer("writer unlinks a document", "SELECT lo_unlink({doc})", "42501: must be owner of large object {doc}");
        // There are two ways to change a document in place, lo_put and writing through an opened
        // descriptor. They are separate functions, so both are tried.
        writer("writer overwrites a document with lo_put", "SELECT lo_put({doc}, 0, 'gefälscht')",
               "42501: permission denied for large object {doc}");
        writer("writer writes into a document with lowrite", "SELECT lowrite(lo_open({doc}, 131072), 'gefälscht')",
               "42501: permission denied for large object {doc}");
        // Since a deleted record takes its document with it, two records naming the same one would
        // let the removal of the copy destroy the original.
        writer("writer names another record's document",
               "INSERT INTO files (supplier_id, typ, filename, path) VALUES (1, 'allgemein', 'kopie.pdf',"
               " 'server:{doc}/kopie.pdf')",
               "42501: document {doc} belongs to another file record");
        // The object is created in the same statement that is refused, so it is undone with it and
        // the documents part of the fingerprint stays the same. Its number cannot be known
        // beforehand, so the expected text stops in front of it.
        writer("writer names a large object of its own",
               "INSERT INTO files (supplier_id, typ, filename, path) VALUES (1, 'allgemein', 'eigen.pdf',"
               " 'server:' || lo_from_bytea(0, 'x') || '/eigen.pdf')",
               "42501: large object");
        // The new path names the same document under another file name. Even that is refused: the
        // path as a whole is fixed once the record exists.
        writer("writer exchanges a record's document", "UPDATE files SET path = 'server:{doc}/anders.pdf'",
               "42501: the document of a file record cannot be exchanged");
        writer("writer adds a person",
               "SELECT lr_person_add('{self}_neu', 'admin', 'SCRAM-SHA-256$4096:c2FsdA==$a2V5:a2V5')",
               "42501: permission denied for function lr_person_add");
        writer("writer raises its own right", "SELECT lr_person_set_right('{self}', 'admin')",
               "42501: permission denied for function lr_person_set_right");
        writer("writer locks a person", "SELECT lr_person_lock('{self}', true)",
               "42501: permission denied for function lr_person_lock");

        // Takes QString where the writer's version takes plain text, because the statements below
        // are put together from table names.
        const auto reader = [](const QString& name, const QString& statement, const QString& refusal) {
            QTest::newRow(qPrintable(name)) << QStringLiteral("lieferanten_lesen") << statement << refusal;
        };
        // One list of columns and values for each table. They only have to be understood by the
        // parser: the right to insert is checked before any constraint on the values.
        const QVector<QPair<QString, QString>> inserts = {
            {QStringLiteral("suppliers"), QStringLiteral("(name) VALUES ('x')")},
            {QStringLiteral("contacts"), QStringLiteral("(supplier_id, name) VALUES (1, 'x')")},
            {QStringLiteral("files"),
             QStringLiteral("(supplier_id, typ, filename, path) VALUES (1, 'allgemein', 'x', 'x')")},
            {QStringLiteral("users"), QStringLiteral("(username, password_hash, role) VALUES ('x', 'y', 'viewer')")},
            {QStringLiteral("document_texts"), QStringLiteral("(file_id) VALUES (1)")},
        };
        // The same five tables as above. One without an entry here would give an UPDATE with
        // nothing after SET, which fails as a syntax error and not as a refusal.
        const QHash<QString, QString> columns = {{QStringLiteral("suppliers"), QStringLiteral("name = 'x'")},
                                                 {QStringLiteral("contacts"), QStringLiteral("name = 'x'")},
                                                 {QStringLiteral("files"), QStringLiteral("filename = 'x'")},
                                                 {QStringLiteral("users"), QStringLiteral("role = 'admin'")},
                                                 {QStringLiteral("document_texts"), QStringLiteral("content = ''")}};
        // Five tables with three statements each give 15 rows. Together they cover each way of
        // changing a row, so a right granted by mistake on one table fails under its own name.
        for (const auto& table : inserts) {
            reader(QStringLiteral("reader inserts into ") + table.first,
                   QStringLiteral("INSERT INTO %1 %2").arg(table.first, table.second), denied + table.first);
            reader(QStringLiteral("reader updates ") + table.first,
                   QStringLiteral("UPDATE %1 SET %2").arg(table.first, columns.value(table.first)),
                   denied + table.first);
            reader(QStringLiteral("reader deletes from ") + table.first,
                   QStringLiteral("DELETE FROM %1").arg(table.first), denied + table.first);
        }
        // Documents are made through this function and not by inserting a row. The rights to the
        // tables say nothing about it, so it has its own check.
        reader(QStringLiteral("reader creates a document"), QStringLiteral("SELECT lr_document_create()"),
               QStringLiteral("42501: permission denied for function lr_document_create"));
        reader(QStringLiteral("reader reads the password hashes"), QStringLiteral("SELECT password_hash FROM users"),
               denied + QStringLiteral("users"));
        reader(QStringLiteral("reader reads pg_authid"), QStringLiteral("SELECT rolpassword FROM pg_authid"),
               denied + QStringLiteral("pg_authid"));
        reader(QStringLiteral("reader overwrites a document"), QStringLiteral("SELECT lo_put({doc}, 0, 'x')"),
               QStringLiteral("42501: permission denied for large object {doc}"));

        // The change log: no group may change or remove an entry, and the
        // owner itself is stopped by the triggers.
        const auto as = [](const QString& group, const QString& name, const QString& statement,
                           const QString& refusal) {
            QTest::newRow(qPrintable(name)) << group << statement << refusal;
        };
        // The sentence comes from the triggers and not from PostgreSQL's check of rights. It is
        // how the test tells that the owner got past the rights and was stopped one step later.
        const QString unchangeable =
            QStringLiteral("42501: Das Änderungsprotokoll kann nicht geändert oder gelöscht werden.");
        // The first pattern uses both the table and the assignment, the other two just the table.
        const QStringList tampering = {QStringLiteral("UPDATE %1 SET %2"), QStringLiteral("DELETE FROM %1"),
                                       QStringLiteral("TRUNCATE %1")};
        const QVector<QPair<QString, QString>> log_tables = {
            {QStringLiteral("change_log"), QStringLiteral("new_value = 'gefälscht'")},
            {QStringLiteral("change_log_head"), QStringLiteral("last_id = 0")}};
        // Four groups, two tables and three statements make 24 rows. Three groups have to fail on
        // the missing right. The owner holds it and has to fail on the trigger.
        for (const QString& group : {QStringLiteral("lieferanten_lesen"), QStringLiteral("lieferanten_schreiben"),
                                     QStringLiteral("lieferanten_admin"), QStringLiteral("lieferanten_eigentuemer")})
            for (const auto& table : log_tables)
                for (const QString& pattern : tampering) {
                    const QString statement = pattern.arg(table.first, table.second);
                    // Cuts "lieferanten_admin" to "admin", so that a row is called "admin: DELETE
                    // FROM change_log".
                    as(group, group.section(QLatin1Char('_'), 1) + QStringLiteral(": ") + statement, statement,
                       group == QLatin1String("lieferanten_eigentuemer") ? unchangeable : denied + table.first);
                }
        // An entry that does not follow the last one in the log, neither by its id 999 nor by the
        // hash it gives for its predecessor. The admin fails on the right to insert before this
        // matters; the owner reaches the check of the chain.
        const QString forged = QStringLiteral(
            "INSERT INTO change_log VALUES (999, '2020-01-01 00:00:00', 'x', 'insert', NULL, NULL, NULL, NULL, NULL,"
            " NULL, NULL, repeat('0', 64), repeat('a', 64))");
        as(QStringLiteral("lieferanten_admin"), QStringLiteral("admin adds an entry"), forged,
           denied + QStringLiteral("change_log"));
        as(QStringLiteral("lieferanten_eigentuemer"), QStringLiteral("owner adds an entry off the chain"), forged,
           QStringLiteral("42501: Der Eintrag 999 setzt das Änderungsprotokoll nicht fort."));
        // Asks for a pause in logging and then deletes. The writer fails at the first statement,
        // and the deletion in the same transaction does not happen.
        as(QStringLiteral("lieferanten_schreiben"), QStringLiteral("writer changes unlogged"),
           QStringLiteral("SELECT lr_log_bulk_begin(); DELETE FROM contacts"),
           QStringLiteral("42501: permission denied for function lr_log_bulk_begin"));
        // The admin may start such a phase, because a restore needs it. Ending the transaction
        // without an entry about it is refused, and the deleted contacts are back.
        as(QStringLiteral("lieferanten_admin"), QStringLiteral("admin changes unlogged without an entry"),
           QStringLiteral("SELECT lr_log_bulk_begin(); DELETE FROM contacts"),
           QStringLiteral("42501: Eine Wiederherstellung oder Übertragung ohne Eintrag im Änderungsprotokoll wird "
                          "nicht übernommen."));
        // Gives the right predecessor hash, read from the log's head. The entry would thus
        // continue the chain, and the refusal can only come from the lack of a restore or
        // transfer.
        as(QStringLiteral("lieferanten_admin"), QStringLiteral("admin brings entries without a restore"),
           QStringLiteral("SELECT lr_log_bulk_row(999, 'x', 'x', 'insert', NULL, NULL, NULL, NULL, NULL, NULL, NULL,"
                          " (SELECT last_hash FROM change_log_head), repeat('a', 64))"),
           QStringLiteral("42501: Einträge werden nur mit einer Wiederherstellung oder Übertragung übernommen."));
        // The writer may call this function, as the code 22023 shows: the kind of entry is
        // rejected and not the call. The reader in the next row is not let in at all.
        as(QStringLiteral("lieferanten_schreiben"), QStringLiteral("writer logs a change of rights"),
           QStringLiteral("SELECT lr_log_event('right', NULL, 'x')"),
           QStringLiteral("22023: Unbekannte Art eines Protokolleintrags: right"));
        as(QStringLiteral("lieferanten_lesen"), QStringLiteral("reader logs an event"),
           QStringLiteral("SELECT lr_log_event('restore', NULL, 'x')"),
           QStringLiteral("42501: permission denied for function lr_log_event"));

        // A login without a group fails while connecting, so the statement is not run. psql
        // reports such a failure without an SQLSTATE, which is why the expected text has none.
        const auto nobody = [](const char* name, const char* statement) {
            QTest::newRow(name) << QString() << QString::fromUtf8(statement)
                                << QStringLiteral("FATAL: permission denied for database \"{db}\"");
        };
        nobody("login without group connects", "SELECT 1");
        nobody("login without group reads suppliers", "SELECT name FROM suppliers");
        nobody("login without group reads a document", "SELECT lo_get({doc})");
    }
    void attempts_beyond_the_group_are_refused()
    {
        QFETCH(QString, group);
        QFETCH(QString, statement);
        QFETCH(QString, refusal);
        // Takes the function's name from the statement: from "SELECT lr_person_lock('{self}',
        // true)" the part before the bracket is "SELECT lr_person_lock", and its last word is the
        // name. to_regproc gives NULL for an unknown one. Asked before the set-up, so a skipped
        // row costs little.
        if (statement.contains(QLatin1String("lr_person_")) &&
            !pg().sql().scalar("SELECT to_regproc($1)",
                               {statement.section(QLatin1Char('('), 0, 0).section(QLatin1Char(' '), -1).toUtf8()}))
            QSKIP("the people functions are not part of this schema");
        const quint32 document = register_with_a_document();
        // "lieferanten_schreiben" becomes the person "schreiben". The login without a group needs
        // a name from elsewhere and gets "niemand".
        const Person p =
            person(group.isEmpty() ? QStringLiteral("niemand") : group.section(QLatin1Char('_'), 1), group);
        // Used for the statement and for the expected refusal alike, since the server repeats
        // names and numbers in its message.
        const auto fill = [&](QString text) {
            return text.replace(QStringLiteral("{self}"), p.login)
                .replace(QStringLiteral("{doc}"), QString::number(document))
                .replace(QStringLiteral("{db}"), database());
        };
        PgConnection& sql = pg().sql();
        // Taken after the person and the document were made, as both are part of the fingerprint.
        // Taken earlier, it would differ even without any attempt.
        const QString before = fingerprint(sql);

        const PsqlResult r = psql(p, database(), fill(statement));

        // Looks for the expected text somewhere in the answer, because the level comes before it
        // and a name may follow.
        QVERIFY2(r.refusal.contains(fill(refusal)), qPrintable(r.refusal));
        // 01007 is a warning and leaves psql's exit code at 0. For each other row the statement
        // must have failed.
        if (!refusal.startsWith(QLatin1String("01007")))
            QVERIFY2(r.code != 0, qPrintable(r.output));
        // Part by part, so that a failure names what changed.
        QCOMPARE(fingerprint(sql).split(QLatin1Char(' ')), before.split(QLatin1Char(' ')));
        // A row of the table in tests/RELIABILITY.md, from what the server said.
        qInfo().noquote() << QStringLiteral("| `%1` | %2 | %3 | 0 |")
                                 .arg(markdown_cell(statement),
                                      group.isEmpty() ? QStringLiteral("login without group") : group,
                                      markdown_cell(QString(r.refusal)
                                                        .replace(QString::number(document), QStringLiteral("{doc}"))
                                                        .replace(p.login, QStringLiteral("{self}"))
                                                        .replace(database(), QStringLiteral("{db}"))));
    }

    // A server set up the earlier way: after upgrade.sql every record and
    // document is there, the people work with the program, the old login
    // roles are groups nobody logs in as, and PUBLIC reads nothing.
    void upgrade_keeps_every_record_and_document()
    {
        const QString old_database = QStringLiteral("lr_alt_%1").arg(QCoreApplication::applicationPid());
        // Noted before the database is made, so that cleanupTestCase() removes it even if the test
        // stops in the middle.
        made_databases_ << old_database;
        PgConnection& super = pg().sql();
        super.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(old_database).toUtf8().constData());
        // Sent one at a time, because CREATE DATABASE cannot run inside a transaction, and several
        // statements sent as one string would form one.
        for (const char* statement : kOldSetup)
            super.exec(
                QString::fromLatin1(statement).replace(QStringLiteral("{db}"), old_database).toUtf8().constData());
        {
            // The connection of pg().sql() is bound to another database, so the second part of the
            // set-up needs one to the database just made.
            PgConnection inside(QStringLiteral("connect_timeout=5 dbname=") + old_database);
            inside.exec_script(kOldSetupInside);
        }
        {
            // Logs in as the old writing role and not as the superuser. Tables and documents made
            // here belong to it, and that is the ownership the upgrade has to change.
            PgConnection old_program(
                QStringLiteral("connect_timeout=5 dbname=%1 user=lieferanten_schreiben").arg(old_database),
                QStringLiteral("alt-schreiben"));
            old_program.exec_script(kOldProgram);
        }
        PgConnection old_register(QStringLiteral("connect_timeout=5 dbname=") + old_database);
        // Read over a superuser's connection, which can open each document no matter who owns it.
        // The same connection serves the comparison after the upgrade.
        const QString before = register_content(old_register);
        QVERIFY(before.contains(QLatin1String("documents=")));
        // Makes sure of the starting point: three documents of the old owner, readable through a
        // grant. Without it the checks after the upgrade could pass on a server that had nothing
        // to upgrade.
        QCOMPARE(old_register.scalar("SELECT count(*) FROM pg_largeobject_metadata WHERE lomacl::text LIKE '%=r/%'"
                                     " AND lomowner = 'lieferanten_schreiben'::regrole"),
                 OptText(QStringLiteral("3")));

        // The script makes this login role itself from the name it is given, so only the name is
        // prepared here.
        const QString anna = prefix() + QStringLiteral("anna");
        made_roles_ << anna;
        const PsqlResult upgrade =
            psql_file(old_database, QStringLiteral("upgrade.sql"), {QStringLiteral("admin=") + anna});
        QVERIFY2(upgrade.code == 0, qPrintable(upgrade.refusal));
        // The script does not know a password. Its output has to tell the administrator the psql
        // command that sets one.
        QVERIFY(upgrade.output.contains(QStringLiteral("\\password ") + anna));
        // As the administrator's \password would.
        super.exec(QStringLiteral("ALTER ROLE %1 PASSWORD 'pw-anna'").arg(anna).toUtf8().constData());
        // Put together by hand: make_person() would drop the role and make it anew, and with it
        // what the script gave it.
        const Person admin{anna, QStringLiteral("pw-anna")};
        const Person reader = person(QStringLiteral("alt_leser"), QStringLiteral("lieferanten_lesen"));

        // Compared before anyone works with the program again. Ids, texts, accounts and the bytes
        // of each document are the same under the same numbers.
        QCOMPARE(register_content(old_register), before);
        // The layout: the owner role owns everything, PUBLIC gets nothing, no group reads the accounts.
        QCOMPARE(
            old_register.scalar(
                "SELECT (SELECT count(*) FROM pg_class WHERE relnamespace = 'public'::regnamespace"
                "   AND relowner <> 'lieferanten_eigentuemer'::regrole)"
                " + (SELECT count(*) FROM pg_proc p WHERE pronamespace = 'public'::regnamespace"
                "   AND proowner <> 'lieferanten_eigentuemer'::regrole AND NOT EXISTS (SELECT 1 FROM pg_depend d"
                "   WHERE d.objid = p.oid AND d.deptype = 'e'))"
                " + (SELECT count(*) FROM pg_largeobject_metadata m WHERE lomowner <> "
                "'lieferanten_eigentuemer'::regrole"
                "   OR EXISTS (SELECT 1 FROM aclexplode(m.lomacl) a WHERE a.grantee = 0)"
                "   OR (SELECT string_agg(a.grantee::regrole::text || ':' || a.privilege_type, ',') FROM"
                "    aclexplode(m.lomacl) a WHERE a.grantee <> m.lomowner) IS DISTINCT FROM 'lieferanten_lesen:SELECT')"
                " + (SELECT count(*) FROM pg_database WHERE datname = current_database()"
                "   AND datdba <> 'lieferanten_eigentuemer'::regrole)"
                " + (SELECT count(*) FROM pg_namespace WHERE nspname = 'public'"
                "   AND nspowner <> 'lieferanten_eigentuemer'::regrole)"),
            OptText(QStringLiteral("0")));
        // The first word answers whether the role may read the accounts, the second whether it may
        // connect: "falsetrue" is no and yes. PUBLIC has neither, so a role outside the groups
        // gets no connection.
        QCOMPARE(old_register.scalar("SELECT string_agg(r || ':' || has_table_privilege(r, 'users', 'SELECT')"
                                     " || has_database_privilege(r, current_database(), 'CONNECT'), ',' ORDER BY r)"
                                     " FROM unnest(ARRAY['lieferanten_lesen', 'lieferanten_schreiben',"
                                     " 'lieferanten_admin', 'public']) AS r"),
                 OptText(QStringLiteral("lieferanten_admin:falsetrue,lieferanten_lesen:falsetrue,"
                                        "lieferanten_schreiben:falsetrue,public:falsefalse")));
        // "false:true" reads: cannot log in, and has no password. Clearing the password as well
        // means that the old one would not work again if someone allowed the login later.
        QCOMPARE(old_register.scalar("SELECT string_agg(rolname::text || ':' || rolcanlogin || ':' ||"
                                     " (rolpassword IS NULL), ',' ORDER BY rolname) FROM pg_authid"
                                     " WHERE rolname IN ('lieferanten_schreiben', 'lieferanten_lesen')"),
                 OptText(QStringLiteral("lieferanten_lesen:false:true,lieferanten_schreiben:false:true")));
        // Success is the exception, so its handler is empty. It accepts a failed connection and
        // nothing else.
        try {
            PgConnection(QStringLiteral("connect_timeout=5 dbname=%1 user=lieferanten_schreiben").arg(old_database),
                         QStringLiteral("alt-schreiben"));
            QFAIL("the old login still works");
        } catch (const ConnectionFailed&) {
        }

        // The reading person reads every record and document, and writes nothing.
        const auto read_everything = [&](SupplierService& service) {
            QStringList seen;
            for (const SupplierRecord& supplier : service.list_suppliers()) {
                const SupplierDetail detail = service.get_supplier_detail(supplier.id());
                seen << supplier.text_or_empty(QStringLiteral("name")) +
                            QStringLiteral("/%1").arg(detail.contacts.size());
                for (const FileRecord& file : detail.files) {
                    const QByteArray content =
                        read_file(service.local_document(file.text_or_empty(QStringLiteral("path"))));
                    // The first bytes, and whether all of them came.
                    seen << file.text_or_empty(QStringLiteral("filename")) + QLatin1Char('=') +
                                QString::fromUtf8(content.left(8)) +
                                (content.size() == file.integer(QStringLiteral("size_bytes")).value_or(-1)
                                     ? QString()
                                     : QStringLiteral(" (%1 bytes)").arg(content.size()));
                }
            }
            // Sorts by character code, so the capital letters of the suppliers come before the
            // small ones of the files. The expected list below is in that order.
            seen.sort();
            return seen;
        };
        // The old register has its one contact with "Müller & Söhne", hence the 0 and the 1 after
        // the names.
        const QStringList everything = {QStringLiteral("Beispiel GmbH/0"), QStringLiteral("Müller & Söhne/1"),
                                        QStringLiteral("liste1.csv=Preis 1;"), QStringLiteral("liste2.csv=Preis 2;"),
                                        QStringLiteral("liste3.csv=Preis 3;")};
        {
            const auto service = SupplierService::on_server(conninfo_of(old_database, reader), reader.password);
            QCOMPARE(read_everything(*service), everything);
            // Gives the reader the program's admin role by hand. The program's own check then lets
            // the call through, and it is the server that has to refuse it.
            service->current_user = CurrentUser{reader.login, QStringLiteral("admin")};
            try {
                service->create_supplier(QStringLiteral("Neu"));
                QFAIL("the reader wrote");
            } catch (const PermissionDenied& e) {
                // The server's own words arrive here unchanged; the German line for the user is
                // made from them elsewhere.
                QCOMPARE(e.message(), QStringLiteral("permission denied for table suppliers"));
            }
        }
        // Covers the reading as well as the refused write: neither left a trace in the records or
        // documents.
        QCOMPARE(register_content(old_register), before);

        // The admin person works with the program as before.
        const auto service = SupplierService::on_server(conninfo_of(old_database, admin), admin.password);
        // The list is read before login(), so opening the service with the person's server
        // password is enough to see the records.
        QCOMPARE(read_everything(*service), everything);
        QVERIFY(service->login(admin.login, admin.password));
        const qint64 id = service->create_supplier(QStringLiteral("Nach dem Umbau"));
        const FileRecord uploaded =
            service->upload_file(id, QStringLiteral("allgemein"), write_file(QStringLiteral("neu.txt"), "neu"));
        QCOMPARE(read_file(service->local_document(uploaded.text_or_empty(QStringLiteral("path")))), QByteArray("neu"));
        // The old files were spread by 1 + n % 2, so supplier 1 has just liste2.csv. It was made
        // by the old writing role, and the admin person deletes it without ever having owned it.
        const FileRecord old_file = service->all_files(1).first();
        const quint32 old_document =
            PgDatabase::content_oid(old_file.text_or_empty(QStringLiteral("path"))).value_or(0);
        service->delete_file(old_file.id());
        QCOMPARE(old_register.scalar("SELECT count(*) FROM pg_largeobject_metadata WHERE oid = $1::oid",
                                     {pg_int(old_document)}),
                 OptText(QStringLiteral("0")));
        // Three old documents, one uploaded and one deleted leave three again. A document
        // forgotten on the server would make it four.
        QCOMPARE(old_register.scalar("SELECT count(*) FROM pg_largeobject_metadata"), OptText(QStringLiteral("3")));
        service->backup_server(QStringLiteral("nach-dem-umbau.zip"));
        QVERIFY(QFileInfo(QStringLiteral("nach-dem-umbau.zip")).size() > 0);
    }

    // A new server from setup.sql: the first admin person starts the
    // program on it, which finds everything made.
    void setup_prepares_a_server_for_its_first_admin()
    {
        const QString new_database = QStringLiteral("lr_neu_%1").arg(QCoreApplication::applicationPid());
        made_databases_ << new_database;
        // A process id can come round again, so a database of that name from an earlier run is
        // removed. setup.sql then starts from nothing.
        pg().sql().exec(
            QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(new_database).toUtf8().constData());
        const QString berta = prefix() + QStringLiteral("berta");
        made_roles_ << berta;
        pg().sql().exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(berta).toUtf8().constData());
        // The database does not exist yet, so the script is started from "postgres" and learns
        // from its variable db what to create.
        const PsqlResult setup = psql_file(QStringLiteral("postgres"), QStringLiteral("setup.sql"),
                                           {QStringLiteral("admin=") + berta, QStringLiteral("db=") + new_database});
        QVERIFY2(setup.code == 0, qPrintable(setup.refusal));
        // As in the upgrade, the script leaves the password to the administrator. It is set here
        // so that the person can log in.
        pg().sql().exec(QStringLiteral("ALTER ROLE %1 PASSWORD 'pw-berta'").arg(berta).toUtf8().constData());
        const Person admin{berta, QStringLiteral("pw-berta")};

        // This first start happens as the new admin person and not as a superuser. It thus shows
        // that the rights given by setup.sql are enough for it.
        const auto service = SupplierService::on_server(conninfo_of(new_database, admin), admin.password);
        // The sample supplier of an empty register, written by the admin person.
        QCOMPARE(service->list_suppliers().size(), 1);
        QVERIFY(service->login(admin.login, admin.password));
        // Supplier 1 is the sample supplier just counted. Uploading to it and reading back tries
        // the document functions on a server that no program has used before.
        const FileRecord uploaded =
            service->upload_file(1, QStringLiteral("allgemein"), write_file(QStringLiteral("erste.txt"), "erste"));
        QCOMPARE(read_file(service->local_document(uploaded.text_or_empty(QStringLiteral("path")))),
                 QByteArray("erste"));
        // A role without a group on the new server. CONNECT is open to anybody by default, so the
        // refusal shows that setup.sql has closed it.
        const Person nobody = person(QStringLiteral("fremd"), QString());
        QVERIFY(psql(nobody, new_database, QStringLiteral("SELECT 1"))
                    .refusal.contains(QLatin1String("permission denied for database")));
    }

    // What a reading person may do, through psql as well: read every row
    // but the accounts, and every document.
    void reading_person_reads_records_and_documents()
    {
        const quint32 document = register_with_a_document();
        const Person reader = person(QStringLiteral("leser"), QStringLiteral("lieferanten_lesen"));
        // Joins three counts and the document's text into one value, so a single missing right
        // would leave the output empty and the comparison would fail.
        const PsqlResult r = psql(reader, database(),
                                  QStringLiteral("SELECT (SELECT count(*) FROM suppliers) || ',' || (SELECT count(*)"
                                                 " FROM contacts) || ',' || (SELECT count(*) FROM files) || ','"
                                                 " || convert_from(lo_get(%1), 'UTF8')")
                                      .arg(document));
        // One supplier, three contacts, one file, then the document's text. "Frau Beispiel" from
        // the set-up is one of the three contacts; the others came with the sample supplier.
        QCOMPARE(r.output, QStringLiteral("1,3,1,Preise 2025"));
        QCOMPARE(r.code, 0);
    }
};

QTEST_GUILESS_MAIN(TestServerRights)
#include "test_server_rights.moc"
