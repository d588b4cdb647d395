#!/bin/sh
# samples/demo.sh for the Windows build: the bundled sample encrypted and restored by
# the .exe files under wine.
# Usage: tests/windows/demo.sh [mingw-build-dir]   (default build/mingw)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
samples=$here/../../samples
build=$(cd "${1:-$here/../../build/mingw}" && pwd)
work=$build/demo
mkdir -p "$work"
cp "$samples/sample.txt" "$work/sample.txt"
cd "$work"
wine=$(command -v wine || command -v wine64 || echo /usr/lib/wine/wine64)
export WINEPREFIX="${WINEPREFIX:-$build/wineprefix}" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

echo "== wine duradu.exe sample.txt sample.enc"
"$wine" "$build/duradu/duradu.exe" sample.txt sample.enc < "$samples/password.txt"
echo "== wine vazazeva.exe sample.enc sample.out"
"$wine" "$build/vazazeva/vazazeva.exe" sample.enc sample.out < "$samples/password.txt"
echo "== sizes: $(wc -c < sample.txt) bytes in, $(wc -c < sample.enc) bytes encrypted, $(wc -c < sample.out) bytes restored"
if cmp sample.txt sample.out; then
    echo "== restored file is identical to samples/sample.txt"
else
    echo "== restored file differs" >&2
    exit 1
fi
