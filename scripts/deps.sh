# Sourced by the other scripts: installs the Debian packages the build needs.
PACKAGES=(
  build-essential cmake pkg-config
  qtbase5-dev qttranslations5-l10n
  libsqlite3-dev libsqlitecpp-dev libpq-dev
  libzip-dev zlib1g-dev nlohmann-json3-dev
  shared-mime-info
  unzip python3 desktop-file-utils
  postgresql postgresql-common
  qtpdf5-dev libtesseract-dev tesseract-ocr-deu qtkeychain-qt5-dev
  qt5-image-formats-plugins ccache openssl
  libqpdf-dev libxml2-dev lld ninja-build
)

# The compiler cache lives outside the checkout, so that the next build on
# this machine profits from it, whatever folder that checkout is in.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
# Ninja starts the build's many small steps (a moc run and a link per test)
# with less overhead than make. A build folder made earlier keeps its generator.
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"
# Builds and test runs use every core the machine has (two on the smallest).
LR_JOBS="${LR_JOBS:-$(nproc)}"
export LR_JOBS

lr_compiler_launcher() {
  command -v ccache >/dev/null && echo "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
  return 0
}

install_missing_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build_project() {
  local build_type="${1:-RelWithDebInfo}"
  cmake -S . -B build -DCMAKE_BUILD_TYPE="$build_type" $(lr_compiler_launcher) ${CMAKE_EXTRA_ARGS:-}
  cmake --build build -j"$LR_JOBS"
}

# The failed checks of the last CTest run in build folder $1, short, so that
# they stand at the end of a long log.
print_failed_checks() {
  echo "== failed checks =="
  grep -E -A4 '^(FAIL!|XPASS|QFATAL|.*(Sanitizer|runtime error))' "$1/Testing/Temporary/LastTest.log" \
    | cut -c1-300 | head -60 || true
  cat "$1/Testing/Temporary/LastTestsFailed.log" 2>/dev/null || true
}

# Runs the command with a throw-away PostgreSQL cluster (pg_virtualenv exports
# PGHOST, PGPORT, PGUSER, PGPASSWORD and PGDATABASE), or plainly without one.
# The cluster speaks TLS with a certificate made for this run, signed by a CA
# whose file LR_TEST_SERVER_CA names: the tests connect as workstations do,
# encrypted, with channel binding, and checking the server against that CA.
with_test_server() {
  if ! command -v pg_virtualenv >/dev/null; then
    "$@"
    return
  fi
  local tls
  tls="$(mktemp -d)"
  chmod 755 "$tls"
  (
    cd "$tls"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Lieferantenregister Test-CA" \
      -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign \
      -keyout ca.key -out ca.crt 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout server.key -out server.csr 2>/dev/null
    printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >server.ext
    openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
      -extfile server.ext -out server.crt 2>/dev/null
    chmod 600 server.key
    # As root, pg_virtualenv runs the server as postgres, which must own the key.
    [ "$(id -u)" -ne 0 ] || chown postgres:postgres server.key
  )
  local status=0
  LR_TEST_SERVER_CA="$tls/ca.crt" LR_TEST_TLS="$tls" \
    pg_virtualenv -t -o fsync=off -o synchronous_commit=off bash -c '
      psql -qX -v ON_ERROR_STOP=1 \
        -c "ALTER SYSTEM SET ssl_cert_file = '"'"'$LR_TEST_TLS/server.crt'"'"'" \
        -c "ALTER SYSTEM SET ssl_key_file = '"'"'$LR_TEST_TLS/server.key'"'"'" \
        -c "ALTER SYSTEM SET ssl = on" -c "SELECT pg_reload_conf()" >/dev/null
      export LR_TEST_SERVER_CA
      exec "$@"' with_test_server "$@" || status=$?
  rm -rf "$tls"
  return "$status"
}
