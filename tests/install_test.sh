#!/bin/bash
# Installs blankpbm the two ways a user would, into scratch folders, and runs what
# got installed: cmake --install with a prefix, and the Debian package from cpack.
#
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

check() { # root of an installed tree
    local root=$1
    test -x "$root/bin/blankpbm" || { echo "no $root/bin/blankpbm"; exit 1; }
    test -f "$root/share/man/man1/blankpbm.1" || { echo "no manual page in $root"; exit 1; }
    [ "$("$root/bin/blankpbm" -plain -gray 3 2)" = "$(printf 'P1\n3 2\n010\n101')" ] ||
        { echo "$root/bin/blankpbm gives the wrong image"; exit 1; }
}

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
check "$scratch/prefix"

(cd "$build" && cpack -G DEB -B "$scratch/package" >/dev/null)
package=$(ls "$scratch"/package/*.deb)
info=$(dpkg-deb --info "$package")
grep -q 'Package: blankpbm' <<<"$info" || { echo "not a blankpbm package: $info"; exit 1; }
dpkg -x "$package" "$scratch/root"
check "$scratch/root/usr"
echo "installed and ran: $scratch/prefix and $(basename "$package")"
