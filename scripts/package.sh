#!/bin/sh
# The Debian package: built through the deb presets, unpacked and checked, lintian
# included; .ci/run calls it. Installs the Debian packages it needs when missing.
set -eu
cd "$(dirname "$0")/.."

. scripts/need_packages.sh

# dpkg-dev and file: CPack's shlibdeps; man-db: the man page check; git and
# faketime: the two reproducing builds of the commit, one on another day.
need_packages cmake make g++ python3 dpkg-dev file gzip man-db lintian git faketime

python3 tests/package/test_package.py
