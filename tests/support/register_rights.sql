-- Stands in for the server's role and grant set-up in tests until the
-- program creates it: the four group roles (cluster-wide, so several test
-- processes may create them at once), the grants on the current database's
-- tables as they are now, and the people functions loaded as their owner.
-- Run as superuser with psql's -v people=<path of people.sql>, or through
-- PgTestServer::grant_register_rights().
DO $$
DECLARE
    made text[][] := ARRAY[['lieferanten_eigentuemer', 'NOLOGIN CREATEROLE'],
                           ['lieferanten_lesen', 'NOLOGIN'],
                           ['lieferanten_schreiben', 'NOLOGIN'],
                           ['lieferanten_admin', 'NOLOGIN']];
    i int;
BEGIN
    FOR i IN 1 .. array_length(made, 1) LOOP
        BEGIN
            EXECUTE format('CREATE ROLE %I %s', made[i][1], made[i][2]);
        EXCEPTION WHEN duplicate_object OR unique_violation THEN
            NULL;
        END;
    END LOOP;
    BEGIN
        IF NOT pg_has_role('lieferanten_schreiben', 'lieferanten_lesen', 'MEMBER') THEN
            GRANT lieferanten_lesen TO lieferanten_schreiben;
        END IF;
        IF NOT pg_has_role('lieferanten_admin', 'lieferanten_schreiben', 'MEMBER') THEN
            GRANT lieferanten_schreiben TO lieferanten_admin;
        END IF;
    EXCEPTION WHEN duplicate_object OR unique_violation THEN
        NULL;
    END;
    EXECUTE format('REVOKE ALL ON DATABASE %I FROM PUBLIC', current_database());
    EXECUTE format('GRANT CONNECT ON DATABASE %I TO lieferanten_lesen', current_database());
END
$$;
ALTER SCHEMA public OWNER TO lieferanten_eigentuemer;
REVOKE ALL ON SCHEMA public FROM PUBLIC;
GRANT USAGE ON SCHEMA public TO lieferanten_lesen;
DO $$
DECLARE
    t text;
BEGIN
    FOREACH t IN ARRAY ARRAY['suppliers', 'contacts', 'files'] LOOP
        IF to_regclass(t) IS NOT NULL THEN
            EXECUTE format('GRANT SELECT ON %I TO lieferanten_lesen', t);
            EXECUTE format('GRANT INSERT, UPDATE, DELETE ON %I TO lieferanten_schreiben', t);
            EXECUTE format('GRANT USAGE ON SEQUENCE %s TO lieferanten_schreiben', pg_get_serial_sequence(t, 'id'));
            EXECUTE format('GRANT UPDATE ON SEQUENCE %s TO lieferanten_admin', pg_get_serial_sequence(t, 'id'));
        END IF;
    END LOOP;
    IF to_regclass('users') IS NOT NULL THEN
        GRANT INSERT, DELETE ON users TO lieferanten_admin;
        EXECUTE format('GRANT USAGE, UPDATE ON SEQUENCE %s TO lieferanten_admin', pg_get_serial_sequence('users', 'id'));
    END IF;
END
$$;
