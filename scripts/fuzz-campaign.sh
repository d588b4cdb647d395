#!/bin/sh
# scripts/fuzz-campaign.sh SECONDS [WORKERS]
# Runs every fuzz target at once for SECONDS, in libFuzzer's fork mode on WORKERS
# processes in all (default: the processors less 3, at least 4), spread over the
# targets by their weight; then merges what each found into its seed corpus in
# fuzz/corpus/<target>, keeping only the inputs that add coverage (-merge=1), and
# prints the executions, executions a second and coverage of each target, then the
# line and branch coverage of the merged corpora (scripts/coverage.sh).
# Findings are kept in build/fuzz/campaign/<target>/artifacts and make it exit non-zero;
# the campaign goes on past them.
set -eu

usage() { echo "usage: $0 SECONDS [WORKERS]" >&2; exit 2; }
[ $# -ge 1 ] || usage
seconds=$1
case $seconds in '' | *[!0-9]*) usage ;; esac
processors=$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 4)
workers=${2:-$((processors > 7 ? processors - 3 : 4))}
case $workers in '' | *[!0-9]*) usage ;; esac

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/fuzz
campaign=$build/campaign

# The targets, limits and options of fuzz/run.sh.
. "$root/fuzz/targets.sh"
. "$root/scripts/configure.sh"
# Shares of the workers: by weight, rounded down but at least one; what the rounding
# leaves goes one each to the targets in list order, the heaviest first.
weight() {
    case $1 in
    decrypt) echo 4 ;;
    roundtrip) echo 3 ;;
    differential) echo 3 ;;
    keyentry) echo 2 ;;
    esac
}

configure_quietly fuzz "$build"
set --
for target in $targets; do set -- "$@" "fuzz_$target"; done
cmake --build "$build" --parallel 4 --target "$@"

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

rm -rf "$campaign"
total_weight=0
for target in $targets; do total_weight=$((total_weight + $(weight "$target"))); done
given=0
for target in $targets; do
    share=$((workers * $(weight "$target") / total_weight))
    [ "$share" -ge 1 ] || share=1
    eval "share_$target=$share"
    given=$((given + share))
done
for target in $targets; do
    [ "$given" -lt "$workers" ] || break
    eval "share_$target=\$((share_$target + 1))"
    given=$((given + 1))
done
started=$(date +%s)
for target in $targets; do
    eval "share=\$share_$target"
    dir=$campaign/$target
    mkdir -p "$dir/corpus" "$dir/artifacts"
    seed_corpus "$root" "$target" "$dir/corpus"
    echo "$share" >"$dir/workers"
    # -fork runs jobs in child processes and goes on past a crash, a hang or a leak,
    # each of which leaves its input in artifacts/.
    (cd "$dir" && "$build/fuzz/fuzz_$target" -fork="$share" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
        -max_total_time="$seconds" -max_len="$(max_len "$target")" $(target_options "$target") \
        -timeout=30 -rss_limit_mb=2048 \
        -artifact_prefix="$dir/artifacts/" corpus >"$dir/log" 2>&1) &
done
echo "campaign: $workers workers for $seconds s; logs in $campaign/<target>/log"
wait
elapsed=$(($(date +%s) - started))

failed=""
report=$campaign/report
printf '%-13s %7s %13s %8s %8s %8s %8s  %s\n' target workers executions exec/s "exec/s/w" cov ft "added to seeds" >"$report"
total=0
for target in $targets; do
    dir=$campaign/$target
    program=$build/fuzz/fuzz_$target
    last=$(grep -E '^#[0-9]+: cov:' "$dir/log" | tail -n 1 || true)
    executions=$(printf '%s\n' "$last" | sed -n 's/^#\([0-9]*\):.*/\1/p')
    executions=${executions:-0}
    share=$(cat "$dir/workers")
    before=$(find "$root/fuzz/corpus/$target" -type f | wc -l)
    # Only what adds coverage to the seeds goes in; the seeds themselves all stay.
    "$program" -merge=1 -max_len="$(max_len "$target")" -timeout=30 -rss_limit_mb=2048 \
        "$root/fuzz/corpus/$target" "$dir/corpus" >"$dir/merge.log" 2>&1
    after=$(find "$root/fuzz/corpus/$target" -type f | wc -l)
    "$program" -runs=0 -max_len="$(max_len "$target")" "$root/fuzz/corpus/$target" >"$dir/final.log" 2>&1
    final=$(grep -E 'INITED|DONE' "$dir/final.log" | tail -n 1)
    cov=$(printf '%s\n' "$final" | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
    ft=$(printf '%s\n' "$final" | sed -n 's/.* ft: \([0-9]*\).*/\1/p')
    findings=$(find "$dir/artifacts" -type f | wc -l)
    [ "$findings" -eq 0 ] || failed="$failed $target"
    total=$((total + executions))
    printf '%-13s %7s %13s %8s %8s %8s %8s  %s\n' "$target" "$share" "$executions" $((executions / (elapsed > 0 ? elapsed : 1))) \
        $((executions / (elapsed > 0 ? elapsed : 1) / share)) "${cov:-?}" "${ft:-?}" \
        "$((after - before)) (now $after)$([ "$findings" -eq 0 ] || echo ", $findings findings")" >>"$report"
done
printf '%-13s %7s %13s %8s   in %s s\n' total "$workers" "$total" $((total / (elapsed > 0 ? elapsed : 1))) "$elapsed" >>"$report"
cat "$report"
echo
"$root/scripts/coverage.sh"

if [ -n "$failed" ]; then
    echo "findings in:$failed (inputs in $campaign/<target>/artifacts)" >&2
    exit 1
fi
