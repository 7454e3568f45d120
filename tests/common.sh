# shellcheck shell=bash
# Sourced by the tests written in bash: a scratch folder, removed when the test
# ends however it ends; fail, which says what went wrong and fails the test;
# compiler_macros, for the tests of hardening; and sorts_below, for the
# version's.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "$@"
    exit 1
}

# What the build's compiler defines under the build's own flags, from its
# hardening_flags.txt (the compiler and its compile flags a line each, then --).
compiler_macros() { # build folder
    local compile
    mapfile -t compile < <(sed '/^--$/,$d' "$1/hardening_flags.txt")
    "${compile[@]}" -dM -E -x c++ /dev/null
}

# Whether version A sorts below version B for each tool named, dpkg and rpm.
sorts_below() { # a, b, tool...
    local a=$1 b=$2 tool
    shift 2
    for tool; do
        case $tool in
        dpkg) dpkg --compare-versions "$a" lt "$b" ;;
        rpm) [ "$(rpm --eval "%{lua:print(rpm.vercmp('$a', '$b'))}")" = -1 ] ;;
        esac || return 1
    done
}
