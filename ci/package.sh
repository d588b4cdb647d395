#!/bin/sh
# The Debian package: built through the deb presets, unpacked and checked, lintian
# included; .ci/run calls it. Installs the Debian packages it needs when missing.
set -eu
cd "$(dirname "$0")/.."

need_packages() {
    missing=""
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing="$missing $package"
    done
    if [ -n "$missing" ]; then
        printf '\n===== installing%s =====\n' "$missing"
        apt-get update -q || true
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
    fi
}

# dpkg-dev and file: CPack's shlibdeps; man-db: the man page check.
need_packages cmake make g++ python3 dpkg-dev file gzip man-db lintian

python3 tests/package/test_package.py
