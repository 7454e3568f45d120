#!/bin/bash
# The version names the source: a commit other than the release's tag adds its
# hash; the tagged commit, and the source tarball made from it, say the number
# alone. Configured in a clone of the repository, tagged there.
#
# Usage: version_test.sh SOURCE_DIR      (exit 77, skipped, outside a git checkout)
set -euo pipefail
source=$1
git -C "$source" rev-parse HEAD >/dev/null 2>&1 || { echo "not a git checkout"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "$@"
    exit 1
}

says() { # source folder, build folder, version: configuring it names that version
    local out
    out=$(cmake -S "$1" -B "$2" -DBUILD_TESTING=OFF 2>&1) || fail "$out"
    grep -qx -- "-- blankpbm version $3" <<<"$out" ||
        fail "$1 is not version $3: $(grep 'blankpbm version' <<<"$out")"
    grep -q "^\.TH .*\"blankpbm $3\"" "$2/blankpbm.1" || fail "the manual page does not say $3"
}

git clone -q "$source" "$scratch/repo"
base=$(sed -n 's/^project(blankpbm VERSION \([^ ]*\) .*/\1/p' "$scratch/repo/CMakeLists.txt")
git -C "$scratch/repo" tag -d "v$base" >/dev/null 2>&1 || true
says "$scratch/repo" "$scratch/build" "$base+g$(git -C "$scratch/repo" rev-parse --short HEAD)"

git -C "$scratch/repo" tag "v$base"
says "$scratch/repo" "$scratch/build" "$base"
(cd "$scratch/build" && cpack --config CPackSourceConfig.cmake -G TGZ -B "$scratch" >/dev/null)
tar -xzf "$scratch/blankpbm-$base.tar.gz" -C "$scratch"
says "$scratch/blankpbm-$base" "$scratch/tarball-build" "$base"
echo "untagged $base+g<hash>, tagged and its tarball $base"
