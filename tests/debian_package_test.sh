#!/bin/bash
# cpack's Debian package holds what cmake --install puts in place, names the
# project's version, passes lintian without an error or a warning, and its binary
# runs. (release-tools/release-check installs the release's package with apt-get.)
#
# Usage: debian_package_test.sh BUILD_DIR
set -euo pipefail
build=$1
version=$(cat "$build/version.txt")
# shellcheck source=common.sh # the scratch folder and fail come from here
. "$(dirname "$0")/common.sh"

(cd "$build" && cpack -G DEB -B "$scratch/package" >/dev/null)
package=$(ls "$scratch"/package/*.deb)
[ "$(dpkg-deb -f "$package" Package Version)" = "$(printf 'Package: blankpbm\nVersion: %s' "$version")" ] ||
    fail "not blankpbm $version: $(dpkg-deb -f "$package")"
dpkg-deb -x "$package" "$scratch/root"
cmake --install "$build" --prefix "$scratch/installed" >/dev/null
files() { (cd "$1" && find . ! -type d | sort); }
[ "$(files "$scratch/installed")" = "$(files "$scratch/root/usr")" ] ||
    fail "the package holds other files than cmake --install: $(files "$scratch/root/usr")"
[ "$("$scratch/root/usr/bin/blankpbm" -version)" = "blankpbm $version" ] ||
    fail "the packaged binary does not say $version"
lintian --fail-on error,warning "$package" || fail "lintian rejects the package"
echo "$(basename "$package") holds what cmake --install does; lintian has nothing to say"
