#!/bin/sh
# Encrypts the bundled sample, restores it and shows that nothing changed.
# Usage: samples/demo.sh [build-dir]   (default build/release)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/release}
duradu=$build/duradu/duradu
vazazeva=$build/vazazeva/vazazeva
for program in "$duradu" "$vazazeva"; do
    if [ ! -f "$program" ] || [ ! -x "$program" ]; then
        echo "demo.sh: $program is missing or not executable." >&2
        echo "Build first (cmake --workflow --preset build), or give the build directory as the argument." >&2
        exit 1
    fi
done
work=$build/demo
mkdir -p "$work"

echo "== duradu samples/sample.txt $work/sample.enc"
"$duradu" "$here/sample.txt" "$work/sample.enc" < "$here/password.txt"
echo "== vazazeva $work/sample.enc $work/sample.out"
"$vazazeva" "$work/sample.enc" "$work/sample.out" < "$here/password.txt"
echo "== sizes: $(wc -c < "$here/sample.txt") bytes in, $(wc -c < "$work/sample.enc") bytes encrypted, $(wc -c < "$work/sample.out") bytes restored"
if cmp "$here/sample.txt" "$work/sample.out"; then
    echo "== restored file is identical to samples/sample.txt"
else
    echo "== restored file differs" >&2
    exit 1
fi
