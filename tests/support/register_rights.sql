-- The server's role and grant set-up as tests need it again after they
-- changed a database behind the program's back: the four group roles (cluster-wide, so several test
-- processes may create them at once) and the grants on the current
-- database's tables and documents as they are now. Run as superuser; the
-- people functions (packaging/server/people.sql) are loaded after it as
-- lieferanten_eigentuemer (TestPeople in PgTestSupport.h,
-- tests/server/test_people_rights.sh).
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
    o oid;
BEGIN
    -- Documents a test made behind the program's back belong to the
    -- register, as those of lr_document_create do.
    FOR o IN SELECT m.oid FROM pg_largeobject_metadata m JOIN pg_roles r ON r.oid = m.lomowner
             WHERE r.rolsuper LOOP
        EXECUTE format('ALTER LARGE OBJECT %s OWNER TO lieferanten_eigentuemer', o);
    END LOOP;
    -- Every document may be read, as the program's own uploads grant.
    FOR o IN SELECT m.oid FROM pg_largeobject_metadata m
             WHERE NOT EXISTS (SELECT 1 FROM aclexplode(coalesce(m.lomacl, acldefault('L', m.lomowner))) a
                               WHERE a.grantee = 'lieferanten_lesen'::regrole AND a.privilege_type = 'SELECT') LOOP
        EXECUTE format('GRANT SELECT ON LARGE OBJECT %s TO lieferanten_lesen', o);
    END LOOP;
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
