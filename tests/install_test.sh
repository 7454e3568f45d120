#!/bin/bash
# Installs blankpbm the ways a user and a distribution would, and checks what got
# installed: cmake --install with a prefix; the Debian package from cpack, which
# lintian must pass without a single error or warning, with its binary hardened.
# (.ci/release-check installs the release's package with apt-get.) Every place
# that states the version states the project's.
#
# Usage: install_test.sh BUILD_DIR HARDENED
#   HARDENED: 1 to check the hardening, 0 for a build that leaves it out (sanitized)
set -euo pipefail
build=$1 hardened=$2
version=$(cat "$build/version.txt")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "$@"
    exit 1
}

check() { # root of an installed tree
    local root=$1
    test -x "$root/bin/blankpbm" || fail "no $root/bin/blankpbm"
    [ "$("$root/bin/blankpbm" -plain -gray 3 2)" = "$(printf 'P1\n3 2\n010\n101')" ] ||
        fail "$root/bin/blankpbm gives the wrong image"
    [ "$("$root/bin/blankpbm" -version)" = "blankpbm $version" ] ||
        fail "$root/bin/blankpbm -version does not say $version"
    grep -q "^\.TH .*\"blankpbm $version\"" <<<"$(zcat "$root/share/man/man1/blankpbm.1.gz")" ||
        fail "the manual page in $root does not say $version"
    grep -q '^License: Expat' "$root/share/doc/blankpbm/copyright" ||
        fail "no licence in $root"
    grep -q "^blankpbm ($version)" <<<"$(zcat "$root/share/doc/blankpbm/changelog.gz")" ||
        fail "the changelog in $root does not record $version"
}

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
check "$scratch/prefix"

(cd "$build" && cpack -G DEB -B "$scratch/package" >/dev/null)
package=$(ls "$scratch"/package/*.deb)
[ "$(dpkg-deb -f "$package" Package Version)" = "$(printf 'Package: blankpbm\nVersion: %s' "$version")" ] ||
    fail "not blankpbm $version: $(dpkg-deb -f "$package")"
dpkg -x "$package" "$scratch/root"
check "$scratch/root/usr"

lintian --fail-on error,warning "$package" || fail "lintian rejects the package"

# The hardening Debian gives its packages, as the packaged binary shows it.
binary=$scratch/root/usr/bin/blankpbm
if [ "$hardened" = 1 ]; then
    grep -q 'Type: *DYN' <<<"$(readelf -h "$binary")" || fail "not a position-independent executable"
    grep -q 'BIND_NOW' <<<"$(readelf -d "$binary")" || fail "relocations not resolved at start"
    grep -q 'GNU_RELRO' <<<"$(readelf -lW "$binary")" || fail "no read-only relocations"
    symbols=$(readelf --dyn-syms -W "$binary")
    grep -q '__stack_chk_fail' <<<"$symbols" || fail "no stack protector"
    grep -q '__[a-z]*printf_chk' <<<"$symbols" || fail "no fortified calls"
    if [ "$(uname -m)" = x86_64 ]; then
        # Control-flow marks on the code; the note that claims them for the whole
        # program appears only where the C library's start files carry it too.
        grep -q endbr64 <<<"$(objdump -d --disassemble=main "$build/blankpbm")" ||
            fail "no control-flow protection"
        if grep -q 'IBT' <<<"$(readelf -n "$(c++ -print-file-name=Scrt1.o)")"; then
            grep -q 'IBT, SHSTK' <<<"$(readelf -n "$binary")" || fail "no CET note"
        fi
    fi
fi

echo "installed and ran: $scratch/prefix and $(basename "$package"); lintian has nothing to say"
