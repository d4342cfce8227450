-- The register's group roles. Nobody logs in as any of them: a person is a
-- login role of its own and a member of exactly one of the three groups.
--
--   lieferanten_eigentuemer  owns the database, its objects and every document
--   lieferanten_lesen        reads
--   lieferanten_schreiben    reads and writes (member of lieferanten_lesen)
--   lieferanten_admin        writes, restores and manages people
--                            (member of lieferanten_schreiben)
--
-- Roles belong to the whole cluster, and several databases may be set up at
-- the same moment: every step tolerates another connection doing it first.
-- Running it again changes nothing.

DO $roles$
DECLARE
    -- Name, the group it is a member of, its options.
    wanted constant text[][] := ARRAY[
        ['lieferanten_eigentuemer', NULL, 'NOLOGIN CREATEROLE'],
        ['lieferanten_lesen', NULL, 'NOLOGIN'],
        ['lieferanten_schreiben', 'lieferanten_lesen', 'NOLOGIN'],
        ['lieferanten_admin', 'lieferanten_schreiben', 'NOLOGIN']];
    i integer;
BEGIN
    FOR i IN 1 .. array_length(wanted, 1) LOOP
        IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = wanted[i][1]) THEN
            BEGIN
                EXECUTE format('CREATE ROLE %I ', wanted[i][1]) || wanted[i][3];
            EXCEPTION WHEN duplicate_object OR unique_violation THEN
                -- Created meanwhile by another connection.
                NULL;
            END;
        END IF;
        IF wanted[i][2] IS NOT NULL AND NOT EXISTS (
                SELECT 1 FROM pg_catalog.pg_auth_members
                WHERE roleid = wanted[i][2]::regrole AND member = wanted[i][1]::regrole) THEN
            BEGIN
                EXECUTE format('GRANT %I TO %I', wanted[i][2], wanted[i][1]);
            EXCEPTION WHEN duplicate_object OR unique_violation THEN
                NULL;
            END;
        END IF;
    END LOOP;

    -- The owner creates the people's login roles (people.sql) and nothing else.
    -- An owner made by hand without it gets it here.
    IF NOT (SELECT rolcreaterole FROM pg_catalog.pg_roles WHERE rolname = 'lieferanten_eigentuemer') THEN
        ALTER ROLE lieferanten_eigentuemer CREATEROLE;
    END IF;

    -- From PostgreSQL 16 on CREATEROLE alone no longer lets a role hand out
    -- memberships: the owner gets the admin option on the three groups, but
    -- neither their rights nor SET ROLE to them.
    IF current_setting('server_version_num')::integer >= 160000 THEN
        FOR i IN 2 .. array_length(wanted, 1) LOOP
            IF NOT EXISTS (
                    SELECT 1 FROM pg_catalog.pg_auth_members
                    WHERE roleid = wanted[i][1]::regrole AND member = 'lieferanten_eigentuemer'::regrole
                      AND admin_option) THEN
                BEGIN
                    EXECUTE format('GRANT %I TO lieferanten_eigentuemer WITH ADMIN TRUE, INHERIT FALSE, SET FALSE',
                                   wanted[i][1]);
                EXCEPTION WHEN duplicate_object OR unique_violation THEN
                    NULL;
                END;
            END IF;
        END LOOP;
    END IF;
END
$roles$;
