#!/bin/sh
# scripts/tidy.sh [clang-tidy options...]
# Runs clang-tidy with the checked-in .clang-tidy over every project .cpp file that the
# build compiles (programs, libraries, tests, fuzz targets, benchmarks), using the
# compile commands of the tidy preset (clang) in build/tidy. Exits non-zero on any
# finding.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/tidy
tidy=${CLANG_TIDY:-clang-tidy}

. "$root/scripts/configure.sh"
# Configuring is enough: no source is generated, so nothing needs to be built.
configure_quietly tidy "$build"

# Each source once, however many targets compile it; nothing from the build tree.
files=$(python3 - "$build/compile_commands.json" "$root" <<'PY'
import json, os, sys
commands, root = sys.argv[1], os.path.realpath(sys.argv[2])
seen = set()
for entry in json.load(open(commands)):
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    if path.startswith(root + os.sep) and not path.startswith(os.path.join(root, "build") + os.sep):
        seen.add(path)
print("\n".join(sorted(seen)))
PY
)
[ -n "$files" ] || { echo "tidy: no sources in $build/compile_commands.json" >&2; exit 1; }

log=$build/tidy.log
jobs=$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)
status=0
printf '%s\n' "$files" | xargs -P "$jobs" -n 1 "$tidy" -p "$build" --quiet --warnings-as-errors='*' "$@" \
    >"$log" 2>&1 || status=$?
# clang-tidy's own statistics lines are noise; the findings are what counts.
grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^Use -system-headers' \
    "$log" || true
count=$(printf '%s\n' "$files" | wc -l)
if [ "$status" -ne 0 ]; then
    echo "tidy: findings in the $count files checked (full log: $log)" >&2
    exit 1
fi
echo "tidy: $count files, no findings"
