#!/bin/sh
# The 64-bit ARM (aarch64) and big-endian IBM Z (s390x) Linux builds, cross built with
# Debian's compilers and tested under qemu-user; .ci/run calls it.
#   scripts/cross.sh                  both systems, then files exchanged among them and x86-64
#   scripts/cross.sh aarch64|s390x    that system alone, then its files exchanged with x86-64
# Installs the Debian packages it needs when they are missing.
set -eu
cd "$(dirname "$0")/.."
systems=${1:-aarch64 s390x}

step() { printf '\n===== %s =====\n' "$*"; }
# timed LABEL COMMAND...: runs the command and says how long it took, for CI's budget.
timed() {
    label=$1
    shift
    start=$(date +%s)
    "$@"
    printf '%s: %d s\n' "$label" $(($(date +%s) - start))
}

. scripts/need_packages.sh

packages="cmake make g++ python3 googletest qemu-user"
for system in $systems; do
    case $system in
        aarch64) packages="$packages g++-aarch64-linux-gnu libc6-dev-arm64-cross" ;;
        s390x) packages="$packages g++-s390x-linux-gnu libc6-dev-s390x-cross" ;;
        *) echo "cross.sh: no cross build for $system (aarch64 or s390x)" >&2; exit 2 ;;
    esac
done
need_packages $packages
jobs=$(nproc)

# GoogleTest from Debian's source package, with the system's toolchain, where its preset
# looks for it.
build_gtest() {
    gtest=build/$1-gtest
    cmake -S /usr/src/googletest -B "$gtest/build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/$1-linux-gnu.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PWD/$gtest/install" >/dev/null
    cmake --build "$gtest/build" --parallel "$jobs" >/dev/null
    cmake --install "$gtest/build" >/dev/null
}

# The systems of the file exchange, each one argument: name=build:emulator.
set -- --system x86-64=build/cross-host
for system in $systems; do
    step "$system: GoogleTest, cross built"
    timed "$system GoogleTest" build_gtest "$system"

    step "$system: cross build, every test under qemu-$system (preset $system)"
    timed "$system build and tests" cmake --workflow --preset "$system"
    set -- "$@" --system "$system=build/$system:qemu-$system -L /usr/$system-linux-gnu"
done

step "x86-64 build to compare with"
cmake --preset release -B build/cross-host -DDURADU_BUILD_TESTS=OFF -DDURADU_BUILD_BENCH=OFF >/dev/null
timed "x86-64 build" cmake --build build/cross-host --parallel "$jobs"

step "files across systems: x86-64 $systems"
timed "files across systems" python3 -B tests/e2e/test_portability.py "$@"
