#!/usr/bin/env bash
# Packaging checks on a finished build: the install tree under a scratch DESTDIR, the
# Debian package's fields and contents, the programs and manual pages unpacked from it,
# and lintian. A program whose target is not built yet is skipped; one that is built must
# be installed and packaged with its manual page.
set -euo pipefail
build=$(cd "${1:?usage: package.sh BUILD_DIR}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

built=()
for program in skrivo custovar kalip mova; do
  if [ -x "$build/bin/$program" ]; then
    built+=("$program")
  else
    echo "skip: $program is not built"
  fi
done
[ ${#built[@]} -gt 0 ] || { echo "FAIL: no program is built in $build" >&2; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

# The files that an install under the prefix $1 must hold.
expected_files() {
  for program in "${built[@]}"; do
    echo "$1/bin/$program"
    echo "$1/share/man/man1/$program.1.gz"
  done
  echo "$1/share/doc/kvar/changelog.gz"
  echo "$1/share/doc/kvar/copyright"
}
# The files and links found under the directory $1, as absolute paths inside it.
found_files() {
  (cd "$1" && find . \( -type f -o -type l \) -printf '/%P\n')
}
check_file_list() {  # what, expected prefix, root directory
  if ! diff -u <(expected_files "$2" | LC_ALL=C sort) <(found_files "$3" | LC_ALL=C sort) \
    >"$scratch/list.diff"; then
    fail "$1 holds other files than expected (- missing, + unexpected):"
    cat "$scratch/list.diff" >&2
  fi
}
# Compressed as Debian wants: gzip at maximum compression, without a name or time stamp.
check_compressed() {
  local kind
  kind=$(file -b "$1")
  case $kind in
    "gzip compressed data, max compression, from Unix"*) ;;
    *) fail "${1#"$scratch"} is not compressed with gzip -9n: $kind" ;;
  esac
}

echo "== install into a scratch DESTDIR"
DESTDIR="$scratch/destdir" cmake --install "$build" --prefix /opt/kvar >"$scratch/install.log"
cat "$scratch/install.log"
if grep -E '^-- (Installing|Up-to-date):' "$scratch/install.log" | grep -v -- "-- [A-Za-z-]*: $scratch/destdir/"; then
  fail "files installed outside DESTDIR"
fi
check_file_list "the install tree" /opt/kvar "$scratch/destdir"
for program in "${built[@]}"; do
  [ "$(stat -c %a "$scratch/destdir/opt/kvar/bin/$program")" = 755 ] ||
    fail "bin/$program is not mode 755"
done

echo "== build the Debian package"
(cd "$build" && cpack -G DEB -B "$scratch/cpack") >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; echo "FAIL: cpack" >&2; exit 1; }
debs=("$scratch"/cpack/kvar_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "FAIL: cpack made no single kvar_*.deb" >&2
  ls "$scratch/cpack" >&2
  exit 1
fi
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "kvar_${version}_$arch.deb" ] || fail "package file name $(basename "$deb")"

echo "== fields (dpkg-deb --info)"
dpkg-deb --info "$deb"
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = kvar ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
[ "$(field Priority)" = optional ] || fail "Priority is '$(field Priority)'"
field Maintainer | grep -Eq '^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$' ||
  fail "Maintainer '$(field Maintainer)' is not 'Name <address>'"
# dpkg-shlibdeps names the C library for any dynamically linked program.
field Depends | grep -Eq '(^|, )libc6 \(>= [0-9.]+\)' ||
  fail "Depends '$(field Depends)' does not come from dpkg-shlibdeps"
[ "$(field Description | sed -n '2,$p' | grep -c .)" -ge 1 ] ||
  fail "Description has no extended text"

echo "== contents (dpkg-deb -c, dpkg-deb -x)"
dpkg-deb -c "$deb" | awk '$2 != "root/root" { bad = 1; print } END { exit bad }' >&2 ||
  fail "entries not owned by root/root"
dpkg-deb -x "$deb" "$scratch/root"
check_file_list "the package" /usr "$scratch/root"
for page in "$scratch"/root/usr/share/man/man1/*.1.gz "$scratch/root/usr/share/doc/kvar/changelog.gz"; do
  if [ -e "$page" ]; then check_compressed "$page"; fi
done
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' \
  "$scratch/root/usr/share/doc/kvar/copyright" || fail "copyright is not machine-readable"

echo "== programs from the package"
for program in "${built[@]}"; do
  binary="$scratch/root/usr/bin/$program"
  if [ ! -x "$binary" ]; then
    fail "$program is built but not in the package"
    continue
  fi
  # In the C locale the banner's glyphs are the ASCII stand-ins.
  status=0
  LC_ALL=C "$binary" --version >"$scratch/version.out" 2>&1 || status=$?
  [ "$status" -eq 0 ] || fail "$program --version exited with status $status"
  cat "$scratch/version.out"
  if [ "$(wc -l <"$scratch/version.out")" -ne 2 ] ||
    ! head -n1 "$scratch/version.out" | grep -Eiq "^>>$program [0-9]+\.[0-9]+<< oo " ||
    ! sed -n 2p "$scratch/version.out" | grep -q 'kvar authors'; then
    fail "$program --version is not the banner and notice line"
  fi
done

echo "== manual pages"
for program in "${built[@]}"; do
  page="$scratch/root/usr/share/man/man1/$program.1.gz"
  [ -f "$page" ] || continue  # reported by the file list
  for locale in C C.UTF-8; do
    LC_ALL=$locale MANWIDTH=80 man --warnings -l "$page" >"$scratch/page.txt" 2>"$scratch/page.err" ||
      fail "man -l $program.1 failed ($locale)"
    if [ -s "$scratch/page.err" ]; then
      fail "man --warnings on $program.1 ($locale):"
      cat "$scratch/page.err" >&2
    fi
  done
  source_text=$(zcat "$page")
  if grep -q '@[A-Z_]\+@' <<<"$source_text"; then
    fail "$program.1 holds an unreplaced @VARIABLE@"
  fi
  sections=(NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES "SEE ALSO")
  if [ "$program" = custovar ]; then sections+=(FILES); fi
  for section in "${sections[@]}"; do
    grep -Eq "^\.SH \"?$section\"?$" <<<"$source_text" || fail "$program.1 has no $section section"
  done
  # The page shows the usage screen as the program writes it (C locale, wide lines, so the
  # screen's lines stay whole).
  LC_ALL=C MANWIDTH=200 man -l "$page" 2>/dev/null >"$scratch/page.txt"
  status=0
  LC_ALL=C "$scratch/root/usr/bin/$program" --help >"$scratch/help.out" 2>&1 || status=$?
  [ "$status" -eq 0 ] || fail "$program --help exited with status $status"
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    grep -Fxq -- "           $line" "$scratch/page.txt" ||
      fail "$program.1 does not show the usage line '$line'"
  done <"$scratch/help.out"
  for option in --help --version; do
    grep -Eq -- "^ +$option\b" "$scratch/page.txt" || fail "$program.1 does not explain $option"
  done
done

echo "== lintian"
# Status 2 means tags at the error level, which the E: lines below report; 1 is a failure
# of lintian itself.
status=0
lintian --info --fail-on error "$deb" >"$scratch/lintian.out" 2>&1 || status=$?
cat "$scratch/lintian.out"
[ "$status" -ne 1 ] || fail "lintian could not check the package"
if grep -q '^E:' "$scratch/lintian.out"; then
  fail "lintian reports errors"
fi

if [ "$failures" -ne 0 ]; then
  echo "package checks: $failures failed" >&2
  exit 1
fi
echo "package checks passed (${built[*]})"
