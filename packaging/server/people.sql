-- The people of the register: one LOGIN role per person, member of exactly
-- one of lieferanten_lesen, lieferanten_schreiben, lieferanten_admin.
-- Run as lieferanten_eigentuemer (its CREATEROLE makes the functions work);
-- safe to run again.

-- Whether `who` is a person of the register: a member of one of the three
-- groups with no power of its own and no other membership. The groups,
-- the owner, superusers and the server's own roles are not.
CREATE OR REPLACE FUNCTION lr_is_person(who text) RETURNS boolean
LANGUAGE sql STABLE
SET search_path = pg_catalog, public
AS $$
    SELECT EXISTS (
        SELECT 1 FROM pg_roles r
        WHERE r.rolname = who
          AND r.rolname NOT IN ('lieferanten_eigentuemer', 'lieferanten_lesen',
                                'lieferanten_schreiben', 'lieferanten_admin')
          AND r.rolname NOT LIKE 'pg\_%'
          AND NOT r.rolsuper AND NOT r.rolcreaterole AND NOT r.rolcreatedb
          AND NOT r.rolreplication AND NOT r.rolbypassrls
          AND EXISTS (SELECT 1 FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid
                      WHERE m.member = r.oid
                        AND g.rolname IN ('lieferanten_lesen', 'lieferanten_schreiben', 'lieferanten_admin'))
          AND NOT EXISTS (SELECT 1 FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid
                          WHERE m.member = r.oid
                            AND g.rolname NOT IN ('lieferanten_lesen', 'lieferanten_schreiben', 'lieferanten_admin'))
          -- A role others are members of is a group, not a person.
          AND NOT EXISTS (SELECT 1 FROM pg_auth_members m WHERE m.roleid = r.oid))
$$;

-- The strongest of the three groups `who` belongs to; NULL for none.
-- The role is asked about by its oid: a login that another session drops
-- while a list of people is read then belongs to no group, where asking by
-- its name would fail the whole list ("role … does not exist").
CREATE OR REPLACE FUNCTION lr_right_of(who text) RETURNS text
LANGUAGE sql STABLE
SET search_path = pg_catalog, public
AS $$
    SELECT CASE
        WHEN r.oid IS NULL THEN NULL
        WHEN r.rolsuper THEN 'admin'
        WHEN pg_has_role(r.oid, 'lieferanten_admin', 'MEMBER') THEN 'admin'
        WHEN pg_has_role(r.oid, 'lieferanten_schreiben', 'MEMBER') THEN 'schreiben'
        WHEN pg_has_role(r.oid, 'lieferanten_lesen', 'MEMBER') THEN 'lesen'
    END
    FROM (SELECT 1) AS one
    LEFT JOIN pg_roles r ON r.rolname = who
$$;

CREATE OR REPLACE FUNCTION lr_group_of(recht text) RETURNS text
LANGUAGE plpgsql IMMUTABLE
SET search_path = pg_catalog, public
AS $$
BEGIN
    RETURN CASE recht
        WHEN 'lesen' THEN 'lieferanten_lesen'
        WHEN 'schreiben' THEN 'lieferanten_schreiben'
        WHEN 'admin' THEN 'lieferanten_admin'
    END;
END
$$;

-- A verifier as PQencryptPasswordConn makes it; anything else would be taken
-- for a clear password and stored hashed, which the client never sends.
CREATE OR REPLACE FUNCTION lr_check_verifier(verifier text) RETURNS void
LANGUAGE plpgsql IMMUTABLE
SET search_path = pg_catalog, public
AS $$
BEGIN
    IF verifier IS NULL
       OR verifier !~ '^SCRAM-SHA-256\$[0-9]+:[A-Za-z0-9+/]+=*\$[A-Za-z0-9+/]+=*:[A-Za-z0-9+/]+=*$' THEN
        RAISE EXCEPTION 'Das Passwort muss als SCRAM-SHA-256-Verifier übergeben werden.'
            USING ERRCODE = 'invalid_parameter_value';
    END IF;
END
$$;

CREATE OR REPLACE FUNCTION lr_check_person(login text) RETURNS void
LANGUAGE plpgsql STABLE
SET search_path = pg_catalog, public
AS $$
BEGIN
    IF login IS NULL OR NOT lr_is_person(login) THEN
        RAISE EXCEPTION 'Die Anmeldung "%" ist keine Person des Lieferantenregisters.', login
            USING ERRCODE = 'insufficient_privilege';
    END IF;
END
$$;

CREATE OR REPLACE FUNCTION lr_my_right() RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
    SELECT lr_right_of(session_user::text)
$$;

CREATE OR REPLACE FUNCTION lr_person_list() RETURNS TABLE(login text, recht text, gesperrt boolean)
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
    SELECT r.rolname::text, lr_right_of(r.rolname), NOT r.rolcanlogin
    FROM pg_roles r
    WHERE lr_is_person(r.rolname)
    ORDER BY r.rolname COLLATE "C"
$$;

-- Each change of a person goes into the change log as kind "right": the
-- login as field, the right or state before and after, what was done as note.
-- Without the change log (a schema older than these functions) nothing is logged.
CREATE OR REPLACE FUNCTION lr_log_person(login text, old_state text, new_state text, what text) RETURNS void
LANGUAGE plpgsql
SET search_path = pg_catalog, public
AS $$
BEGIN
    IF to_regprocedure('lr_log_append(text, text, bigint, bigint, text, text, text, text)') IS NOT NULL THEN
        PERFORM lr_log_append('right', 'roles', NULL, NULL, login, old_state, new_state, what);
    END IF;
END
$$;

CREATE OR REPLACE FUNCTION lr_person_add(login text, recht text, verifier text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
BEGIN
    IF login IS NULL OR login = '' OR octet_length(login) > 63 THEN
        RAISE EXCEPTION 'Ungültiger Anmeldename.' USING ERRCODE = 'invalid_parameter_value';
    END IF;
    IF login LIKE 'pg\_%' OR login LIKE 'lieferanten\_%' THEN
        RAISE EXCEPTION 'Der Anmeldename "%" ist dem Server vorbehalten.', login
            USING ERRCODE = 'reserved_name';
    END IF;
    IF lr_group_of(recht) IS NULL THEN
        RAISE EXCEPTION 'Unbekanntes Recht "%".', recht USING ERRCODE = 'invalid_parameter_value';
    END IF;
    PERFORM lr_check_verifier(verifier);
    IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = login) THEN
        RAISE EXCEPTION 'Die Anmeldung "%" gibt es schon.', login USING ERRCODE = 'duplicate_object';
    END IF;
    EXECUTE format('CREATE ROLE %I LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION NOBYPASSRLS'
                   ' INHERIT PASSWORD %L IN ROLE %I', login, verifier, lr_group_of(recht));
    PERFORM lr_log_person(login, NULL, recht, 'Anmeldung angelegt');
END
$$;

CREATE OR REPLACE FUNCTION lr_person_set_right(login text, recht text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
DECLARE
    g text;
    right_before constant text := lr_right_of(login);
BEGIN
    PERFORM lr_check_person(login);
    IF lr_group_of(recht) IS NULL THEN
        RAISE EXCEPTION 'Unbekanntes Recht "%".', recht USING ERRCODE = 'invalid_parameter_value';
    END IF;
    -- The register must never lose its last admin by a slip.
    IF login = session_user::text AND recht <> 'admin' THEN
        RAISE EXCEPTION 'Das eigene Admin-Recht kann nicht entzogen werden.'
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    FOREACH g IN ARRAY ARRAY['lieferanten_lesen', 'lieferanten_schreiben', 'lieferanten_admin'] LOOP
        IF g <> lr_group_of(recht) AND EXISTS (
                SELECT 1 FROM pg_auth_members m
                JOIN pg_roles gr ON gr.oid = m.roleid JOIN pg_roles p ON p.oid = m.member
                WHERE gr.rolname = g AND p.rolname = login) THEN
            EXECUTE format('REVOKE %I FROM %I', g, login);
        END IF;
    END LOOP;
    IF NOT EXISTS (SELECT 1 FROM pg_auth_members m
                   JOIN pg_roles gr ON gr.oid = m.roleid JOIN pg_roles p ON p.oid = m.member
                   WHERE gr.rolname = lr_group_of(recht) AND p.rolname = login) THEN
        EXECUTE format('GRANT %I TO %I', lr_group_of(recht), login);
    END IF;
    PERFORM lr_log_person(login, right_before, recht, 'Recht geändert');
END
$$;

CREATE OR REPLACE FUNCTION lr_person_set_password(login text, verifier text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
BEGIN
    PERFORM lr_check_person(login);
    PERFORM lr_check_verifier(verifier);
    EXECUTE format('ALTER ROLE %I PASSWORD %L', login, verifier);
    -- Never the verifier: only that it changed.
    PERFORM lr_log_person(login, NULL, 'geändert', 'Passwort geändert');
END
$$;

CREATE OR REPLACE FUNCTION lr_person_lock(login text, gesperrt boolean) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
BEGIN
    PERFORM lr_check_person(login);
    IF gesperrt IS NULL THEN
        RAISE EXCEPTION 'Gesperrt oder nicht?' USING ERRCODE = 'invalid_parameter_value';
    END IF;
    IF gesperrt AND login = session_user::text THEN
        RAISE EXCEPTION 'Die eigene Anmeldung kann nicht gesperrt werden.'
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    IF gesperrt THEN
        EXECUTE format('ALTER ROLE %I NOLOGIN', login);
        PERFORM lr_log_person(login, 'aktiv', 'gesperrt', 'Anmeldung gesperrt');
    ELSE
        EXECUTE format('ALTER ROLE %I LOGIN', login);
        PERFORM lr_log_person(login, 'gesperrt', 'aktiv', 'Anmeldung entsperrt');
    END IF;
END
$$;

REVOKE ALL ON FUNCTION lr_is_person(text), lr_right_of(text), lr_group_of(text), lr_check_verifier(text),
    lr_check_person(text), lr_my_right(), lr_person_list(), lr_person_add(text, text, text),
    lr_person_set_right(text, text), lr_person_set_password(text, text), lr_person_lock(text, boolean),
    lr_log_person(text, text, text, text)
    FROM PUBLIC;
GRANT EXECUTE ON FUNCTION lr_my_right() TO lieferanten_lesen;
GRANT EXECUTE ON FUNCTION lr_person_list(), lr_person_add(text, text, text), lr_person_set_right(text, text),
    lr_person_set_password(text, text), lr_person_lock(text, boolean) TO lieferanten_admin;
