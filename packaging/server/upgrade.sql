-- Brings a server prepared by the earlier setup.sql to the present layout,
-- keeping every record and document. Run it once as a superuser, connected to
-- the register's database, from this folder's copy (it includes roles.sql,
-- schema.sql and people.sql beside it), naming the first admin person:
--
--   sudo -u postgres psql -d lieferanten -v admin=anna -f upgrade.sql
--   sudo -u postgres psql -c '\password anna'
--
-- Before: the login roles lieferanten_schreiben (owner of the database, its
-- tables and documents; every workstation logged in as it) and
-- lieferanten_lesen; every document readable by PUBLIC; the program's own
-- accounts in the table users.
-- After: both are group roles nobody logs in as (their passwords are
-- removed), lieferanten_eigentuemer owns the database, schema public, every
-- table, sequence, function and document, PUBLIC gets nothing, the documents
-- are for lieferanten_lesen, the table users is readable by no group, and
-- "anna" is a login role in lieferanten_admin (without a password until you
-- set one). Give every other person a login role of their own (see setup.sql)
-- and change each workstation's settings.json to that login, e.g.
--   { "server": "postgresql://anna@srv-buero:5432/lieferanten?sslmode=require&channel_binding=require" }
--
-- Everything happens in one transaction: a failure leaves the server as it was.
-- Take a backup first anyway (pg_dump -Fc lieferanten > lieferanten.dump).

\set ON_ERROR_STOP on

\if :{?admin}
\else
\echo 'Usage: psql -d lieferanten -v admin=NAME -f upgrade.sql   (NAME: the login of the first admin)'
\quit
\endif

BEGIN;

-- The old login roles become the groups; nobody logs in as them any more.
\ir roles.sql
ALTER ROLE lieferanten_schreiben NOLOGIN PASSWORD NULL;
ALTER ROLE lieferanten_lesen NOLOGIN PASSWORD NULL;

-- Whatever the old roles own here (the database, tables, sequences, the
-- notice function, every document) goes to the owner role.
REASSIGN OWNED BY lieferanten_schreiben, lieferanten_lesen TO lieferanten_eigentuemer;
ALTER SCHEMA public OWNER TO lieferanten_eigentuemer;
DO $database$
BEGIN
    EXECUTE format('ALTER DATABASE %I OWNER TO lieferanten_eigentuemer', current_database());
END
$database$;

-- The old grants go; schema.sql gives each group what it needs again.
ALTER DEFAULT PRIVILEGES FOR ROLE lieferanten_schreiben IN SCHEMA public
    REVOKE SELECT ON TABLES FROM lieferanten_lesen;
REVOKE ALL ON SCHEMA public FROM PUBLIC, lieferanten_schreiben, lieferanten_lesen;
REVOKE ALL ON ALL TABLES IN SCHEMA public FROM PUBLIC, lieferanten_schreiben, lieferanten_lesen;
REVOKE ALL ON ALL SEQUENCES IN SCHEMA public FROM PUBLIC, lieferanten_schreiben, lieferanten_lesen;
DO $documents$
DECLARE
    o oid;
BEGIN
    FOR o IN SELECT oid FROM pg_largeobject_metadata
             WHERE lomowner = 'lieferanten_eigentuemer'::regrole ORDER BY oid LOOP
        EXECUTE format('REVOKE ALL ON LARGE OBJECT %s FROM PUBLIC, lieferanten_schreiben, lieferanten_lesen', o);
        EXECUTE format('GRANT SELECT ON LARGE OBJECT %s TO lieferanten_lesen', o);
    END LOOP;
END
$documents$;

SET LOCAL ROLE lieferanten_eigentuemer;
\ir schema.sql
\ir people.sql
RESET ROLE;

-- The first admin person.
SELECT NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = :'admin') AS admin_is_new \gset
\if :admin_is_new
CREATE ROLE :"admin" LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION NOBYPASSRLS IN ROLE lieferanten_admin;
\else
GRANT lieferanten_admin TO :"admin";
\endif

COMMIT;

\echo
\echo 'Done. Now set the password of the first admin:  \\password' :admin
