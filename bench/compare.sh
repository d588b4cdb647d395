#!/bin/sh
# Times duradu and vazazeva against cat and openssl on the same files, in paired runs
# (one of each per round, so that they see the same machine state; the page cache warm,
# written data synced before each run; each program replaces only its own earlier
# output, as emptying another's file of other extents costs differently), and prints the
# median wall times, their ratios and the peak resident memory.
# Usage: bench/compare.sh [build-dir] [rounds] [work-dir]
# The work dir should be on an ordinary disk file system, not tmpfs.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/release}
rounds=${2:-5}
work=${3:-$here/../build/bench-files}
duradu=$build/duradu/duradu
vazazeva=$build/vazazeva/vazazeva
mkdir -p "$work"
password=$work/password
printf 'Fuzzy Lemon Kwartz\n' > "$password"

# Wall seconds (nanosecond clock; GNU time's own is in hundredths) and peak resident
# kilobytes of one command.
measure() {
    start=$(date +%s%N)
    /usr/bin/time -f '%M' -o "$work/time.out" sh -c "$1" > /dev/null 2>&1 || {
        echo "failed: $1" >&2
        exit 1
    }
    end=$(date +%s%N)
    echo "$(( (end - start) / 1000 )) $(cat "$work/time.out")" | awk '{ printf "%.4f %s\n", $1 / 1e6, $2 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

bench_size() {
    label=$1
    src=$work/src-$label
    [ -f "$src" ] || head -c "$2" /dev/urandom > "$src"
    cat "$src" > /dev/null  # warm the page cache
    "$duradu" "$src" "$work/enc" < "$password" > /dev/null
    for name in cat openssl duradu vazazeva; do : > "$work/$name.times"; : > "$work/$name.rss"; done
    round=0
    while [ "$round" -lt "$rounds" ]; do
        round=$((round + 1))
        set -- \
            cat "cat '$src' > '$work/out-cat'" \
            openssl "openssl enc -aes-256-ctr -pbkdf2 -pass pass:bench -in '$src' -out '$work/out-openssl'" \
            duradu "'$duradu' '$src' '$work/enc' < '$password'" \
            vazazeva "'$vazazeva' '$work/enc' '$work/out-vazazeva' < '$password'"
        while [ "$#" -gt 0 ]; do
            # Each run starts with no dirty pages of an earlier run still being written back.
            sync
            measure "$2" | { read -r seconds rss; echo "$seconds" >> "$work/$1.times"; echo "$rss" >> "$work/$1.rss"; }
            shift 2
        done
    done
    cmp -s "$src" "$work/out-vazazeva" || { echo "round trip of $label differs" >&2; exit 1; }
    cat_median=$(median < "$work/cat.times")
    ssl_median=$(median < "$work/openssl.times")
    for name in cat openssl duradu vazazeva; do
        m=$(median < "$work/$name.times")
        rss=$(sort -n "$work/$name.rss" | tail -1)
        awk -v l="$label" -v n="$name" -v m="$m" -v c="$cat_median" -v o="$ssl_median" -v r="$rss" 'BEGIN {
            printf "| %-6s | %-8s | %8.4f | %7.2f | %9.2f | %8.1f |\n", l, n, m, (c > 0 ? m / c : 0), (o > 0 ? m / o : 0), r / 1024 }'
    done
}

echo "$(nproc) hardware threads, $rounds paired rounds, files in $work"
echo
echo "| file   | program  | median s |   x cat | x openssl | peak MiB |"
echo "|--------|----------|----------|---------|-----------|----------|"
bench_size 1MiB 1048576
bench_size 1GiB 1073741824
rm -f "$work/enc" "$work"/out-*
