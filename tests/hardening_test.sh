#!/bin/bash
# A distribution's flags stand as given, and each build is hardened as its type
# and flags ask, by install_test.sh's check:
#   - Fedora's way of raising fortification, -Wp,-U_FORTIFY_SOURCE,-D_FORTIFY_SOURCE=3
#     in CXXFLAGS, and a plain -D_FORTIFY_SOURCE=3 in CPPFLAGS, stay 3, without a
#     "redefined" warning: the project adds no fortification of its own there;
#   - a Debug build, which is not optimized and so not fortified, passes;
#   - CXXFLAGS=-O0 in a Release build is optimized all the same (the build type's
#     -O3 comes last, and the last -O is the one that counts), so it is fortified.
#
# Usage: hardening_test.sh SOURCE_DIR
set -euo pipefail
source=$1
# shellcheck source=common.sh # the scratch folder and fail come from here
. "$(dirname "$0")/common.sh"

variant() { # name, build type, environment (NAME=value...)
    local name=$1 type=$2 build=$scratch/$1 log
    shift 2
    env -u CPPFLAGS -u CXXFLAGS -u LDFLAGS "$@" \
        cmake -S "$source" -B "$build" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE="$type" >/dev/null
    log=$(cmake --build "$build" -j 2 2>&1) || fail "$name: the build fails: $log"
    ! grep -i 'redefined' <<<"$log" || fail "$name: fortification is defined twice"
    "$(dirname "$0")/install_test.sh" "$build" >"$scratch/$name.log" || fail "$name: $(cat "$scratch/$name.log")"
    echo "$name: $(tail -n 1 "$scratch/$name.log")"
}

fortify_level() { # build folder: _FORTIFY_SOURCE under its flags
    compiler_macros "$1" | sed -n 's/^#define _FORTIFY_SOURCE //p'
}

variant fedora RelWithDebInfo CXXFLAGS="-O2 -Wp,-U_FORTIFY_SOURCE,-D_FORTIFY_SOURCE=3"
[ "$(fortify_level "$scratch/fedora")" = 3 ] || fail "Fedora's flags fortify at $(fortify_level "$scratch/fedora")"
variant cppflags Release CPPFLAGS=-D_FORTIFY_SOURCE=3
[ "$(fortify_level "$scratch/cppflags")" = 3 ] || fail "CPPFLAGS fortify at $(fortify_level "$scratch/cppflags")"
variant debug Debug
[ -z "$(fortify_level "$scratch/debug")" ] || fail "a Debug build asks for fortification"
variant o0-then-o3 Release CXXFLAGS=-O0
[ -n "$(fortify_level "$scratch/o0-then-o3")" ] ||
    fail "-O0 before a Release build's -O3 is optimized, yet not fortified"
