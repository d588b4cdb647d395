#!/bin/sh
# scripts/coverage.sh [corpus-dir] [--uncovered]
# Builds the replay programs through the coverage preset (clang source-based coverage)
# in build/coverage, replays each fuzz target's corpus (corpus-dir/<target>, by
# default fuzz/corpus) and prints the line and branch coverage of the cipher, the file
# format, the encryptor's and the decryptor's loops, and the batch hand-over and the
# run's output they share (run/block_loop.cpp, run/record_output.cpp): one line per
# target, then the files for all targets together. --uncovered also lists the lines no
# input reached.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/coverage
corpora=$root/fuzz/corpus
uncovered=false
for argument in "$@"; do
    case $argument in
    --uncovered) uncovered=true ;;
    -*) echo "usage: $0 [corpus-dir] [--uncovered]" >&2; exit 2 ;;
    *) corpora=$(cd "$argument" && pwd) ;;
    esac
done
profdata=${LLVM_PROFDATA:-llvm-profdata}
cov=${LLVM_COV:-llvm-cov}
. "$root/fuzz/targets.sh"
. "$root/scripts/configure.sh"

configure_quietly coverage "$build"
set --
for target in $targets; do set -- "$@" "replay_$target"; done
jobs=$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)
[ "$jobs" -le 8 ] || jobs=8
cmake --build "$build" --parallel "$jobs" --target "$@" >"$build/build.log" 2>&1 || {
    cat "$build/build.log" >&2
    exit 1
}

profiles=$build/profiles
rm -rf "$profiles"
mkdir -p "$profiles"
# The code measured: what reads and writes the file, and the transform under it.
sources=$(cd "$root" && ls cipher/*.cpp cipher/kernels/*.cpp format/*.cpp run/block_loop.cpp run/record_output.cpp duradu/encryptor.cpp vazazeva/decryptor.cpp)
objects=""
for target in $targets; do
    program=$build/fuzz/replay_$target
    LLVM_PROFILE_FILE="$profiles/$target.profraw" "$program" "$corpora/$target" >"$profiles/$target.log" 2>&1 || {
        tail -n 20 "$profiles/$target.log" >&2
        echo "coverage: replay_$target failed on $corpora/$target" >&2
        exit 1
    }
    "$profdata" merge -sparse "$profiles/$target.profraw" -o "$profiles/$target.profdata"
    # llvm-cov takes the first program as such, every other after -object.
    objects="${objects:+$objects -object }$program"
done
"$profdata" merge -sparse "$profiles"/*.profdata -o "$profiles/all.profdata"

# Every replay program has its own LLVMFuzzerTestOneInput, and the targets' helpers
# differ by name only: llvm-cov warns of their mismatched data when it reads several
# programs. None of them is among the files measured.
cov_quietly() { "$cov" "$@" 2>&1 | grep -v 'functions have mismatched data$'; }

# llvm-cov's summary columns: regions, functions, lines, branches (total, missed, cover).
summary() {
    (cd "$root" && cov_quietly report "$@" $sources) | sed -n 's/^TOTAL *//p' | awk '{ printf "lines %6s/%-6s %7s   branches %6s/%-6s %7s\n", $7 - $8, $7, $9, $10 - $11, $10, $12 }'
}
printf '%-13s %s\n' target "coverage of the measured files it contains"
for target in $targets; do
    printf '%-13s %s\n' "$target" "$(summary "$build/fuzz/replay_$target" -instr-profile="$profiles/$target.profdata")"
done
# shellcheck disable=SC2086 # the -object options are separate words
printf '%-13s %s\n\n' all "$(summary $objects -instr-profile="$profiles/all.profdata")"
# shellcheck disable=SC2086
(cd "$root" && cov_quietly report $objects -instr-profile="$profiles/all.profdata" $sources)
if $uncovered; then
    echo
    echo "lines no input reached:"
    # shellcheck disable=SC2086
    (cd "$root" && cov_quietly show $objects -instr-profile="$profiles/all.profdata" -show-line-counts $sources) |
        awk '/^[^ ].*\.(cpp|h):$/ { file = $0 } /^ *[0-9]+\| *0\|/ { print file " " $0 }'
fi
