#!/bin/sh
# fuzz/run.sh [seconds-per-target]
# Builds the fuzz targets through the fuzz preset (clang, address, undefined and
# libFuzzer) in build/fuzz and runs each on a copy of its seed corpus, so the
# repository is left as it was.
# Exits non-zero on any finding; the crash inputs are kept in build/fuzz/findings.
# Replay one: build/fuzz/fuzz/replay_<target> FILE (gdb works on it as on any program);
# for valgrind, configure any build without sanitizers with -DDURADU_BUILD_FUZZ=ON.
set -eu

seconds=${1:-60}
case $seconds in '' | *[!0-9]*) echo "usage: $0 [seconds-per-target]" >&2; exit 2 ;; esac

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/fuzz
findings=$build/findings
. "$root/fuzz/targets.sh"
. "$root/scripts/configure.sh"

configure_quietly fuzz "$build"
set --
for target in $targets; do set -- "$@" "fuzz_$target" "replay_$target"; done
cmake --build "$build" --parallel 2 --target "$@"

work=$(mktemp -d "${TMPDIR:-/tmp}/duradu-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$findings"

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

failed=""
total=0
report="$work/report"
printf '%-13s %12s %8s %8s %8s %9s  %s\n' target executions exec/s cov ft corpus result >"$report"
for target in $targets; do
    mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
    seed_corpus "$root" "$target" "$work/$target/corpus"
    log=$work/$target/log
    status=0
    # A hang or a leak is a finding as much as a crash is.
    "$build/fuzz/fuzz_$target" \
        -max_total_time="$seconds" \
        -max_len="$(max_len "$target")" \
        $(target_options "$target") \
        -timeout=30 \
        -rss_limit_mb=2048 \
        -print_final_stats=1 \
        -artifact_prefix="$work/$target/artifacts/" \
        "$work/$target/corpus" >"$log" 2>&1 || status=$?

    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
    cov=$(printf '%s\n' "$last" | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
    ft=$(printf '%s\n' "$last" | sed -n 's/.* ft: \([0-9]*\).*/\1/p')
    units=$(find "$work/$target/corpus" -type f | wc -l)
    bytes=$(($(cat "$work/$target/corpus/"* | wc -c) / 1024))
    result=ok
    if [ "$status" -ne 0 ] || [ -n "$(ls "$work/$target/artifacts")" ]; then
        result="FINDING (status $status)"
        failed="$failed $target"
        mkdir -p "$findings/$target"
        cp "$work/$target/artifacts/"* "$findings/$target/" 2>/dev/null || true
        cp "$log" "$findings/$target/log"
        echo "---- $target: finding; log and inputs in $findings/$target" >&2
        grep -E 'ERROR|invariant broken|SUMMARY|^ *#[0-9]+ 0x' "$log" | head -n 30 >&2 || true
    fi
    total=$((total + ${executions:-0}))
    printf '%-13s %12s %8s %8s %8s %5s/%sk  %s\n' "$target" "${executions:-?}" "${speed:-?}" "${cov:-?}" \
        "${ft:-?}" "$units" "$bytes" "$result" >>"$report"
done
printf '%-13s %12s\n' total "$total" >>"$report"
cat "$report"

if [ -n "$failed" ]; then
    echo "findings in:$failed" >&2
    exit 1
fi
