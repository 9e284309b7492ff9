#!/usr/bin/env bash
# The Windows stage: cross-compiles the programs and their unit tests with MinGW-w64, then
# runs the unit tests and the end-to-end tests under Wine, in a Wine prefix of this run's
# own. The argument is the Linux build directory; the Windows build goes beside it.
set -euo pipefail
linux_build=$(cd "${1:?usage: windows.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$linux_build-windows"
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8
scratch=$(mktemp -d)

export WINEPREFIX="$scratch/wine"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer dialogue
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  exec 9>&- 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

echo "== GoogleTest for MinGW"
# Debian's libgtest-dev ships GoogleTest's source; one build of it serves the run.
gtest="$scratch/gtest"
cmake -S /usr/src/googletest -B "$gtest/build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF \
  -DCMAKE_INSTALL_PREFIX="$gtest/prefix" >"$scratch/gtest.log" 2>&1 ||
  { cat "$scratch/gtest.log" >&2; exit 1; }
cmake --build "$gtest/build" -j"$jobs" >>"$scratch/gtest.log" 2>&1 &&
  cmake --install "$gtest/build" >>"$scratch/gtest.log" 2>&1 ||
  { cat "$scratch/gtest.log" >&2; exit 1; }

echo "== Wine prefix"
# Its first start makes the prefix and talks about it on standard error; that belongs here,
# not in a test's output.
wineboot --init >"$scratch/wineboot.log" 2>&1 || { cat "$scratch/wineboot.log" >&2; exit 1; }
wineserver -w
# One server for the whole test run, so that every test process starts fast; and one
# process that waits on a FIFO meanwhile, so that Wine's own background processes start
# once, here, with no test's output pipe, and keep running. They would otherwise start with
# the first test and hold its pipe open, and the test would never be seen to end.
wineserver -p
mkfifo "$scratch/keep"
wine cmd /c "set /p line=" <"$scratch/keep" >/dev/null 2>&1 &
exec 9>"$scratch/keep"

echo "== build for Windows"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVAR_WERROR=ON -DKVAR_BENCH=OFF \
  -DKVAR_MINGW_PREFIX="$gtest/prefix" -UGTest_DIR  # this run's GoogleTest, not a former one's
cmake --build "$build" -j"$jobs"

echo "== tests under Wine"
export KVAR_LINUX_BIN="$linux_build/bin"  # the reports that the Windows build must give too
ctest --test-dir "$build" --output-on-failure -j"$jobs"

echo "== package"
(cd "$build" && cpack -G ZIP -B "$scratch/cpack") >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; echo "FAIL: cpack" >&2; exit 1; }
zips=("$scratch"/cpack/kvar-*.zip)
[ -f "${zips[0]}" ] || { echo "FAIL: no kvar-*.zip" >&2; exit 1; }
unzip -l "${zips[0]}"
listing=$(unzip -Z1 "${zips[0]}" | sed 's|^[^/]*/||' | LC_ALL=C sort | tr '\n' ' ')
expected="LICENSE.txt README.md custovar.exe custovar.txt kalip.exe kalip.txt mova.exe mova.txt skrivo.exe skrivo.txt "
[ "$listing" = "$expected" ] || { echo "FAIL: the zip holds $listing" >&2; exit 1; }
echo "windows: ok"
