-- Prepares a PostgreSQL server for the register: the database, a role that
-- writes and a role that only reads. Run once as a superuser:
--
--   psql -v ON_ERROR_STOP=1 -f setup.sql
--
-- Passwords are never part of this file: set them afterwards with
--   \password lieferanten_schreiben
--   \password lieferanten_lesen
-- and give each user the password in ~/.pgpass (mode 0600). The program's
-- settings.json then names the server, for example
--   "server": "postgresql://lieferanten_schreiben@srv-buero/lieferanten?sslmode=prefer"
--
-- The tables are created by the first start of the program as the writing
-- role, which therefore owns them; the reading role gets SELECT on them
-- through the default privileges below.

CREATE ROLE lieferanten_schreiben LOGIN;
CREATE ROLE lieferanten_lesen LOGIN;

-- UTF-8 whatever the server's locale; the program orders texts by bytes itself.
CREATE DATABASE lieferanten OWNER lieferanten_schreiben ENCODING 'UTF8' TEMPLATE template0;
REVOKE CONNECT, TEMPORARY ON DATABASE lieferanten FROM PUBLIC;
GRANT CONNECT ON DATABASE lieferanten TO lieferanten_schreiben, lieferanten_lesen;

\connect lieferanten

-- Parts of words in the search inside the documents (a trusted extension).
CREATE EXTENSION IF NOT EXISTS pg_trgm;

REVOKE CREATE ON SCHEMA public FROM PUBLIC;
GRANT USAGE, CREATE ON SCHEMA public TO lieferanten_schreiben;
GRANT USAGE ON SCHEMA public TO lieferanten_lesen;
ALTER DEFAULT PRIVILEGES FOR ROLE lieferanten_schreiben IN SCHEMA public
    GRANT SELECT ON TABLES TO lieferanten_lesen;
