#!/bin/bash
# cmake --install puts exactly the command, its manual page, the licence and the
# changelog under the prefix (as the README lists them, and a distribution's file
# list names them), and what it put there runs and says the project's version.
# On Linux the installed binary carries the hardening its build asked for: what
# the compiler's own macros say under the build's flags (hardening_flags.txt), so
# a Debug build or a distribution's flags are held to what they chose.
#
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
version=$(cat "$build/version.txt")
# shellcheck source=common.sh # the scratch folder and fail come from here
. "$(dirname "$0")/common.sh"

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
root=$scratch/prefix
installed=$(cd "$root" && find . ! -type d | sort)
[ "$installed" = "$(printf '%s\n' ./bin/blankpbm ./share/doc/blankpbm/changelog.gz \
    ./share/doc/blankpbm/copyright ./share/man/man1/blankpbm.1.gz)" ] ||
    fail "cmake --install put other files in place: $installed"
[ "$("$root/bin/blankpbm" -plain -gray 3 2)" = "$(printf 'P1\n3 2\n010\n101')" ] ||
    fail "$root/bin/blankpbm gives the wrong image"
[ "$("$root/bin/blankpbm" -version)" = "blankpbm $version" ] ||
    fail "$root/bin/blankpbm -version does not say $version"
grep -q "^\.TH .*\"blankpbm $version\"" <<<"$(zcat "$root/share/man/man1/blankpbm.1.gz")" ||
    fail "the manual page does not say $version"
grep -q '^License: Expat' "$root/share/doc/blankpbm/copyright" || fail "no licence"
grep -q "^blankpbm ($version)" <<<"$(zcat "$root/share/doc/blankpbm/changelog.gz")" ||
    fail "the changelog does not record $version"
# The README's line that removes them, from the list the install kept, leaves
# no file (the folders stay, as any install's do).
removal=$(awk '/^## Install from a build/ { on = 1 } on && /^xargs/ { print; exit }' \
    "$(dirname "$0")/../README.md")
[ -n "$removal" ] || fail "the README has no line that removes what cmake --install put"
cp -a "$root" "$scratch/kept"
(cd "$build/.." && bash -euo pipefail -c "${removal/build\//$(basename "$build")/}")
[ -z "$(find "$root" ! -type d)" ] || fail "the README's removal line left $(find "$root" ! -type d)"
rm -rf "$root" && mv "$scratch/kept" "$root"

[ -f "$build/hardening_flags.txt" ] || {
    echo "installed and ran; no hardening asked of this build"
    exit 0
}
# The compiler's macros under the build's flags: what the build asked for.
compiler=$(head -n 1 "$build/hardening_flags.txt")
link=$(sed '1,/^--$/d' "$build/hardening_flags.txt")
macros=$(compiler_macros "$build")
asks() { grep -qE "^#define $1" <<<"$macros"; }
binary=$root/bin/blankpbm
asked=()
if asks '_FORTIFY_SOURCE [1-9]' && asks '__OPTIMIZE__ '; then
    asked+=(fortified)
    grep -q '__[a-z]*printf_chk' <<<"$(readelf --dyn-syms -W "$binary")" || fail "no fortified calls"
fi
if asks '__SSP(_STRONG|_ALL|_EXPLICIT)?__ '; then
    asked+=("stack protector")
    grep -q '__stack_chk_fail' <<<"$(readelf --dyn-syms -W "$binary")" || fail "no stack protector"
fi
if asks '__pie__ '; then
    asked+=(PIE)
    grep -q 'Type: *DYN' <<<"$(readelf -h "$binary")" || fail "not a position-independent executable"
fi
if ! grep -qE '(^|,)norelro(,|$)' <<<"$link"; then
    asked+=(RELRO)
    grep -q 'GNU_RELRO' <<<"$(readelf -lW "$binary")" || fail "no read-only relocations"
fi
if ! grep -qE '(^|,)lazy(,|$)' <<<"$link"; then
    asked+=("bind now")
    grep -q 'BIND_NOW' <<<"$(readelf -d "$binary")" || fail "relocations not resolved at start"
fi
if asks '__CET__ [1-9]' && [ "$(uname -m)" = x86_64 ]; then
    asked+=(CET)
    # Control-flow marks on the code; the note that claims them for the whole
    # program appears only where the C library's start files carry it too.
    grep -q endbr64 <<<"$(objdump -d --disassemble=main "$binary")" ||
        fail "no control-flow protection"
    if grep -q 'IBT' <<<"$(readelf -n "$("$compiler" -print-file-name=Scrt1.o)")"; then
        grep -q 'IBT, SHSTK' <<<"$(readelf -n "$binary")" || fail "no CET note"
    fi
fi
echo "installed and ran; hardened as asked: ${asked[*]}"
