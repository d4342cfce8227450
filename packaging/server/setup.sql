-- Prepares a PostgreSQL server for the register. Run it once as a superuser,
-- from this folder's copy (it includes roles.sql, schema.sql and people.sql
-- beside it), naming the first admin of the register:
--
--   sudo -u postgres psql -v admin=anna -f setup.sql
--   sudo -u postgres psql -c '\password anna'
--
-- Optional: -v db=NAME for another database name than "lieferanten".
--
-- What it makes:
--   - the group roles of roles.sql; nobody logs in as any of them
--     (lieferanten_eigentuemer owns everything, lieferanten_lesen reads,
--     lieferanten_schreiben writes, lieferanten_admin restores and manages people)
--   - the database, owned by lieferanten_eigentuemer, with the tables,
--     document functions and rights of schema.sql and the functions of people.sql
--   - a login role for the first admin, a member of lieferanten_admin. It has
--     no password until you set one with \password (this file holds none).
--
-- Every other person gets a login role of their own, made by an admin in the
-- program, or by hand:
--   CREATE ROLE bernd LOGIN IN ROLE lieferanten_schreiben;  -- then \password bernd
-- Passwords are stored as SCRAM-SHA-256 (the default of PostgreSQL 14 and later).
--
-- Allow the workstations in pg_hba.conf, encrypted and with SCRAM only, e.g.
--   hostssl  lieferanten  all  192.168.1.0/24  scram-sha-256
-- and reload the server. Each workstation's data/settings.json then names the
-- server and the person's own login:
--   { "server": "postgresql://anna@srv-buero:5432/lieferanten?sslmode=require&channel_binding=require" }
-- The password goes into ~/.pgpass (mode 0600) or the desktop's keyring, never
-- into the settings file.

\set ON_ERROR_STOP on

\if :{?admin}
\else
\echo 'Usage: psql -v admin=NAME -f setup.sql   (NAME: the login of the first admin)'
\quit
\endif
\if :{?db}
\else
\set db lieferanten
\endif

\ir roles.sql

-- UTF-8 whatever the server's locale; the program orders texts by bytes itself.
CREATE DATABASE :"db" OWNER lieferanten_eigentuemer ENCODING 'UTF8' TEMPLATE template0;

\connect :"db"

BEGIN;
ALTER SCHEMA public OWNER TO lieferanten_eigentuemer;
SET LOCAL ROLE lieferanten_eigentuemer;
\ir schema.sql
\ir people.sql
RESET ROLE;

CREATE ROLE :"admin" LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION NOBYPASSRLS IN ROLE lieferanten_admin;
COMMIT;

\echo
\echo 'Done. Now set the password of the first admin:  \\password' :admin
