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
  qt5-image-formats-plugins ccache
)

# The compiler cache lives outside the checkout, so that the next build on
# this machine profits from it, whatever folder that checkout is in.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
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
  cmake --build build -j2
}

# The failed checks of the last CTest run in build folder $1, short, so that
# they stand at the end of a long log.
print_failed_checks() {
  echo "== failed checks =="
  grep -E -A4 '^(FAIL!|XPASS|QFATAL|.*(Sanitizer|runtime error))' "$1/Testing/Temporary/LastTest.log" \
    | cut -c1-300 | head -60 || true
  cat "$1/Testing/Temporary/LastTestsFailed.log" 2>/dev/null || true
}
