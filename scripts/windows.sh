#!/bin/sh
# The Windows build, tested under wine; .ci/run calls it.
#   scripts/windows.sh        cross build, then the unit tests and the end-to-end tests under wine
#   scripts/windows.sh demo   cross build, then samples/sample.txt encrypted and restored under wine
#   scripts/windows.sh package cross build, then the Windows zip (scripts/windows_zip.py) built and
#                             checked: its members, a round trip under wine from it unpacked, and
#                             that three more builds of the commit give the same bytes
# Installs the Debian packages it needs when they are missing.
set -eu
cd "$(dirname "$0")/.."
mode=${1:-test}

step() { printf '\n===== %s =====\n' "$*"; }

. scripts/need_packages.sh

need_packages cmake make g++ python3 g++-mingw-w64-x86-64 wine wine64 googletest
# groff-base: the manual as text; unzip: the zip unpacked; git and faketime: the
# reproducing builds of the commit, one on another day.
[ "$mode" != package ] || need_packages groff-base unzip git faketime

export WINEPREFIX="$PWD/build/mingw/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY || true
wine=$(command -v wine || command -v wine64 || echo /usr/lib/wine/wine64)
jobs=$(nproc)

step "Windows cross build (preset mingw)"
cmake --workflow --preset mingw

# A new prefix says how it was made up (and that 32-bit wine is absent) on stderr.
mkdir -p "$WINEPREFIX"
"$wine" wineboot -i >/dev/null 2>&1

if [ "$mode" = demo ]; then
    step "sample round trip under wine"
    tests/windows/demo.sh build/mingw
    exit 0
fi

if [ "$mode" = package ]; then
    step "Windows zip"
    python3 tests/package/test_windows_zip.py
    exit 0
fi

step "Linux build to compare with"
cmake --preset release -B build/windows-host -DDURADU_BUILD_TESTS=OFF -DDURADU_BUILD_BENCH=OFF
cmake --build build/windows-host --parallel "$jobs"

step "unit tests, cross built, under wine"
# GoogleTest from Debian's source package, built with the same toolchain.
gtest=build/mingw-gtest
cmake -S /usr/src/googletest -B $gtest/build -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PWD/$gtest/install" >/dev/null
cmake --build $gtest/build --parallel "$jobs" >/dev/null
cmake --install $gtest/build >/dev/null
cmake --preset mingw -B build/mingw-unit -DDURADU_BUILD_TESTS=ON \
    -DGTest_DIR="$PWD/$gtest/install/lib/cmake/GTest" -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST
cmake --build build/mingw-unit --target unit_tests --parallel "$jobs"
"$wine" build/mingw-unit/tests/unit_tests.exe

step "end-to-end tests under wine"
python3 tests/windows/run_wine_tests.py --mingw-build build/mingw --linux-build build/windows-host
