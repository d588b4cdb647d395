# The fuzz targets and what each is run with; sourced by fuzz/run.sh,
# scripts/fuzz-campaign.sh and scripts/coverage.sh, and the list read by
# fuzz/CMakeLists.txt.

# The file paths first, the key entry (small and fast) last.
targets="decrypt roundtrip differential keyentry"

# The longest input each target is given. The record loops need two batches of small
# pages, not large pages: a longer input only repeats their turns (the decryptor's
# target itself moves inputs across the reader's 64 KiB buffer). The dialog reads at
# most 99 bytes of a line: a line past that and a few short ones fit in 256. The
# differential target takes a whole page of the largest geometry.
max_len() {
    case $1 in
    decrypt) echo 4096 ;;
    keyentry) echo 256 ;;
    roundtrip) echo 4096 ;;
    differential) echo 10200 ;;
    esac
}

# libFuzzer options of a target beyond those every run has.
target_options() {
    case $1 in
    # Its coverage is all there within a minute (geometry, key and page are a few bytes
    # each); entropic scheduling, which counts every feature of every run, would then
    # take a third of its time.
    differential) echo -entropic=0 ;;
    esac
}

# seed_corpus ROOT TARGET DIR: puts the seeds of a target in DIR: its corpus,
# ROOT/fuzz/corpus/TARGET, and for decrypt the crafted files of the end-to-end tests
# (ROOT/tests/data/crafted, their one home), each behind the password they are under
# as the target reads it: one byte L, then the L bytes typed.
seed_corpus() {
    cp "$1/fuzz/corpus/$2/"* "$3/"
    [ "$2" = decrypt ] || return 0
    crafted=$1/tests/data/crafted
    length=$(($(wc -c <"$crafted/password")))
    for file in "$crafted"/*.enc; do
        name=${file##*/}
        { printf "\\$(printf %03o "$length")"; cat "$crafted/password" "$file"; } >"$3/crafted-${name%.enc}"
    done
}
