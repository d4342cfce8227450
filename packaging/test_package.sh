#!/bin/sh
# Checks a built package against packaging/runtime-resources: each resource
# the program loads at run time belongs to a package the .deb depends on (or
# recommends), found with dpkg -S on this machine; files the package must
# carry are in it. Then, for each such dependency, a copy of the package
# without it must fail the same check.
#   test_package.sh [PACKAGE.deb]     (default: the one in build-pkg/)
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
deb="${1:-$(ls -1 "$here"/../build-pkg/*.deb | head -n1)}"
[ -f "$deb" ] || { echo "FAIL: no package $deb" >&2; exit 1; }
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "$deb" "$tmp/root"

# The package names of a relation field, one a line: alternatives split,
# versions and architectures dropped.
names_in() {
  dpkg-deb -f "$1" "$2" | sed 's/[,|]/\n/g' | sed -e 's/[(:].*//' -e 's/[[:space:]]//g' | grep -v '^$' || true
}

# The package that owns the first file matching a glob, or nothing.
owner_of() {
  # shellcheck disable=SC2086 # the pattern is a glob on purpose
  set -- $1
  [ -e "$1" ] || return 0
  dpkg -S "$1" 2>/dev/null | head -n1 | sed 's/[:,].*//'
}

# check PACKAGE.deb: one line per resource; the number of failures as status.
check() {
  names_in "$1" Depends >"$tmp/depends"
  { cat "$tmp/depends"; names_in "$1" Recommends; } >"$tmp/recommends"
  failures=0
  checked=0
  while read -r field pattern purpose; do
    case "$field" in '' | '#'*) continue ;; esac
    checked=$((checked + 1))
    if [ "$field" = package ]; then
      # shellcheck disable=SC2086
      set -- "$tmp"/root$pattern
      if [ -e "$1" ]; then echo "ok: $purpose: $pattern is in the package"; else
        echo "FAIL: $purpose: the package has no $pattern"; failures=$((failures + 1)); fi
      continue
    fi
    provider="$(owner_of "$pattern")"
    case "$field" in
      Depends) list="$tmp/depends" ;;
      Recommends) list="$tmp/recommends" ;;
      *) provider="" ;;
    esac
    if [ -z "$provider" ]; then
      echo "FAIL: $purpose: no installed package has $pattern (scripts/deps.sh installs it)"
      failures=$((failures + 1))
    elif grep -qx "$provider" "$list"; then
      echo "ok: $purpose: $pattern from $provider ($field)"
    else
      echo "FAIL: $purpose: $pattern comes from $provider, which the package's $field do not name"
      failures=$((failures + 1))
    fi
  done <"$here/runtime-resources"
  [ "$checked" -gt 0 ] || { echo "FAIL: no resources in runtime-resources"; failures=1; }
  return "$failures"
}

if ! check "$deb"; then
  echo "FAIL: $deb lacks runtime resources" >&2
  exit 1
fi

# The check must notice each dependency gone: a copy of the package with one
# name taken out of its Depends at a time.
dpkg-deb -R "$deb" "$tmp/tree"
cp "$tmp/tree/DEBIAN/control" "$tmp/control"
for owner in $(grep -v '^#' "$here/runtime-resources" | while read -r field pattern _; do
                 [ "$field" = Depends ] && owner_of "$pattern"; done | sort -u); do
  # The name alone or with its version, as an entry of its own or an alternative.
  sed -e "/^Depends:/s/\(^Depends: \|, \|| \)$owner\( ([^)]*)\)\?\(,\| |\|$\)/\1removed\3/" \
    "$tmp/control" >"$tmp/tree/DEBIAN/control"
  if cmp -s "$tmp/control" "$tmp/tree/DEBIAN/control"; then
    echo "FAIL: $owner not found in the Depends to take it out" >&2
    exit 1
  fi
  dpkg-deb -Zgzip -z1 -b "$tmp/tree" "$tmp/without.deb" >/dev/null
  if check "$tmp/without.deb" >"$tmp/log"; then
    echo "FAIL: the check passes a package without $owner" >&2
    exit 1
  fi
  grep -q "comes from $owner," "$tmp/log" || { echo "FAIL: without $owner, not named:" >&2; cat "$tmp/log" >&2; exit 1; }
  echo "ok: a package without $owner fails the check"
done
echo "all runtime resources are provided by the package or its dependencies"
