#!/bin/sh
# The people functions of packaging/server/people.sql, tried through psql as
# each kind of login: what a writer, an admin and a reader may and may not do.
# Needs the server of libpq's environment as superuser (pg_virtualenv);
# without one it skips (77).
set -u
here=$(cd "$(dirname "$0")/../.." && pwd)
people_sql="$here/packaging/server/people.sql"
rights_sql="$here/tests/support/register_rights.sql"

psql -X -q -d postgres -c 'SELECT 1' >/dev/null 2>&1 || { echo "no PostgreSQL server"; exit 77; }

tag="p$$"
db="lr_people_$tag"
admin="${tag}_admin"; writer="${tag}_writer"; reader="${tag}_reader"
super_member="${tag}_super"; outsider="${tag}_outsider"; added="${tag}_neu"
pw='Geheim 1!'
failures=0

cleanup() {
    psql -X -q -d postgres -c "DROP DATABASE IF EXISTS $db WITH (FORCE)" >/dev/null 2>&1
    for r in "$admin" "$writer" "$reader" "$super_member" "$outsider" "$added" "${tag}_zwei" "${tag}_weg"; do
        psql -X -q -d postgres -c "DROP ROLE IF EXISTS \"$r\"" >/dev/null 2>&1
    done
}
trap cleanup EXIT

# A verifier as PQencryptPasswordConn makes one.
verifier() {
    python3 - "$1" <<'PY'
import base64, hashlib, hmac, os, sys
pw, salt = sys.argv[1].encode(), os.urandom(16)
salted = hashlib.pbkdf2_hmac('sha256', pw, salt, 4096)
client = hmac.new(salted, b'Client Key', 'sha256').digest()
server = hmac.new(salted, b'Server Key', 'sha256').digest()
b = lambda x: base64.b64encode(x).decode()
print('SCRAM-SHA-256$4096:%s$%s:%s' % (b(salt), b(hashlib.sha256(client).digest()), b(server)))
PY
}

as_super() { psql -X -q -v ON_ERROR_STOP=1 -d "$db" "$@"; }
# Runs one statement as `login` with the test password; prints the first value.
as_login() {
    login=$1; shift
    PGUSER=$login PGPASSWORD=$pw psql -X -q -t -A -v ON_ERROR_STOP=1 -d "$db" -c "$1" 2>&1
}
expect_ok() {
    if ! out=$(as_login "$1" "$2"); then
        echo "FAIL: as $1 '$2' was refused: $out"; failures=$((failures + 1))
    elif [ $# -ge 3 ] && [ "$out" != "$3" ]; then
        echo "FAIL: as $1 '$2' gave '$out', not '$3'"; failures=$((failures + 1))
    else
        echo "ok: as $1 $2"
    fi
}
expect_refused() {
    if out=$(as_login "$1" "$2"); then
        echo "FAIL: as $1 '$2' passed: $out"; failures=$((failures + 1))
    elif ! printf '%s' "$out" | grep -q -- "$3"; then
        echo "FAIL: as $1 '$2' refused with '$out', expected '$3'"; failures=$((failures + 1))
    else
        echo "ok: as $1 refused $2"
    fi
}

psql -X -q -v ON_ERROR_STOP=1 -d postgres -c "CREATE DATABASE $db" || exit 1
as_super -f "$rights_sql" || exit 1
# Twice: loading it again changes nothing.
for round in 1 2; do
    as_super -c 'SET ROLE lieferanten_eigentuemer' -f "$people_sql" -c 'RESET ROLE' || exit 1
done
as_super -c "CREATE ROLE \"$admin\" LOGIN PASSWORD '$pw' IN ROLE lieferanten_admin" \
         -c "CREATE ROLE \"$writer\" LOGIN PASSWORD '$pw' IN ROLE lieferanten_schreiben" \
         -c "CREATE ROLE \"$reader\" LOGIN PASSWORD '$pw' IN ROLE lieferanten_lesen" \
         -c "CREATE ROLE \"$super_member\" SUPERUSER LOGIN PASSWORD '$pw' IN ROLE lieferanten_lesen" \
         -c "CREATE ROLE \"$outsider\" LOGIN PASSWORD '$pw'" || exit 1
v=$(verifier "$pw")

echo "# the right of each"
expect_ok "$reader" "SELECT lr_my_right()" lesen
expect_ok "$writer" "SELECT lr_my_right()" schreiben
expect_ok "$admin" "SELECT lr_my_right()" admin
expect_ok "$super_member" "SELECT lr_my_right()" admin
expect_refused "$outsider" "SELECT 1" "permission denied for database"

echo "# a writer and a reader call none of the people functions"
for who in "$writer" "$reader"; do
    expect_refused "$who" "SELECT * FROM lr_person_list()" "permission denied for function"
    expect_refused "$who" "SELECT lr_person_add('${tag}_x', 'admin', '$v')" "permission denied for function"
    expect_refused "$who" "SELECT lr_person_set_right('$who', 'admin')" "permission denied for function"
    expect_refused "$who" "SELECT lr_person_set_password('$admin', '$v')" "permission denied for function"
    expect_refused "$who" "SELECT lr_person_lock('$admin', true)" "permission denied for function"
    expect_refused "$who" "SELECT lr_is_person('$who')" "permission denied for function"
done

echo "# nobody raises their own rights"
for who in "$reader" "$writer" "$admin"; do
    expect_refused "$who" "GRANT lieferanten_admin TO \"$who\"" "permission denied\|must have admin option"
    expect_refused "$who" "ALTER ROLE \"$who\" SUPERUSER" "permission denied\|must be superuser"
    expect_refused "$who" "ALTER ROLE \"$who\" CREATEROLE" "permission denied\|must be superuser\|must have"
    expect_refused "$who" "SET ROLE lieferanten_eigentuemer" "permission denied"
done

echo "# an admin touches only people of the register, and not themselves"
for other in postgres lieferanten_eigentuemer lieferanten_lesen lieferanten_admin "$super_member" "$outsider"; do
    expect_refused "$admin" "SELECT lr_person_set_right('$other', 'lesen')" "keine Person des Lieferantenregisters"
    expect_refused "$admin" "SELECT lr_person_set_password('$other', '$v')" "keine Person des Lieferantenregisters"
    expect_refused "$admin" "SELECT lr_person_lock('$other', true)" "keine Person des Lieferantenregisters"
done
expect_refused "$admin" "SELECT lr_person_lock('$admin', true)" "eigene Anmeldung kann nicht gesperrt"
expect_refused "$admin" "SELECT lr_person_set_right('$admin', 'schreiben')" "eigene Admin-Recht"
expect_refused "$admin" "SELECT lr_person_add('pg_$tag', 'lesen', '$v')" "vorbehalten"
expect_refused "$admin" "SELECT lr_person_add('lieferanten_eigentuemer', 'admin', '$v')" "vorbehalten"
expect_refused "$admin" "SELECT lr_person_add('$outsider', 'admin', '$v')" "gibt es schon"
expect_refused "$admin" "SELECT lr_person_add('${tag}_y', 'superuser', '$v')" "Unbekanntes Recht"
expect_ok "$admin" "SELECT string_agg(login || ':' || recht || ':' || gesperrt, ',') FROM lr_person_list() WHERE login LIKE '${tag}%'" \
    "$admin:admin:false,$reader:lesen:false,$writer:schreiben:false"

echo "# a verifier that is not SCRAM is refused"
for bad in "$pw" "md5$(printf '%s' "$pw$added" | md5sum | cut -c1-32)" 'SCRAM-SHA-256$kaputt' "$v' SUPERUSER --"; do
    expect_refused "$admin" "SELECT lr_person_add('$added', 'lesen', \$x\$$bad\$x\$)" "SCRAM-SHA-256-Verifier"
    expect_refused "$admin" "SELECT lr_person_set_password('$writer', \$x\$$bad\$x\$)" "SCRAM-SHA-256-Verifier"
done

echo "# what an admin may do"
expect_ok "$admin" "SELECT lr_person_add('$added', 'schreiben', '$v')"
expect_ok "$added" "SELECT lr_my_right()" schreiben
expect_ok "$super_member" "SELECT rolsuper OR rolcreaterole OR rolcreatedb OR rolreplication OR rolbypassrls OR NOT rolinherit FROM pg_roles WHERE rolname = '$added'" f
expect_ok "$admin" "SELECT lr_person_set_right('$added', 'admin')"
expect_ok "$added" "SELECT lr_my_right()" admin
expect_ok "$admin" "SELECT lr_person_set_right('$added', 'lesen')"
expect_ok "$added" "SELECT count(*) FROM pg_auth_members m JOIN pg_roles r ON r.oid = m.member WHERE r.rolname = '$added'" 1
expect_ok "$admin" "SELECT lr_person_lock('$added', true)"
expect_refused "$added" "SELECT 1" "not permitted to log in"
expect_ok "$admin" "SELECT gesperrt FROM lr_person_list() WHERE login = '$added'" t
expect_ok "$admin" "SELECT lr_person_lock('$added', false)"
expect_ok "$added" "SELECT lr_my_right()" lesen
v2=$(verifier "anders")
expect_ok "$admin" "SELECT lr_person_set_password('$added', '$v2')"
expect_refused "$added" "SELECT 1" "password authentication failed"
expect_ok "$super_member" "SELECT rolpassword = '$v2' FROM pg_authid WHERE rolname = '$added'" t

# A login dropped by another session while an admin reads the list of people:
# the list is read from the snapshot it started with and must not fail over
# the role that is gone by the time its right is asked for.
gone="${tag}_weg"
expect_ok "$admin" "SELECT lr_person_add('$gone', 'lesen', '$v')"
fifo=$(mktemp -u)
listing=$(mktemp)
mkfifo "$fifo"
PGUSER=$admin PGPASSWORD=$pw psql -X -q -t -A -d "$db" <"$fifo" >"$listing" 2>&1 &
exec 3>"$fifo"
echo "BEGIN ISOLATION LEVEL REPEATABLE READ; SELECT 'snapshot', count(*) > 0 FROM pg_roles;" >&3
for _ in $(seq 100); do grep -q '^snapshot|t' "$listing" && break; sleep 0.1; done
as_super -c "DROP ROLE \"$gone\"" || failures=$((failures + 1))
echo "SELECT 'listed', count(*) FROM lr_person_list() WHERE login LIKE '${tag}%'; COMMIT;" >&3
exec 3>&-
wait
if grep -q '^listed|' "$listing" && ! grep -qi 'error' "$listing"; then
    echo "ok: the list of people is read while a login is dropped"
else
    echo "FAIL: the list of people failed while a login was dropped: $(cat "$listing")"; failures=$((failures + 1))
fi
rm -f "$fifo" "$listing"

if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "all passed"
