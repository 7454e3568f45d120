#!/bin/bash
# The source tarball is the commit checked out (in a repository of the test's
# own): the files git tracks and three of its own, in order, owned by root, with
# plain modes, and nothing of the work tree (here a file git ignores and a build
# folder). Unpacked under a path holding "+" and a blank, it builds the version it
# names and passes its quick tests; made again there, from its manifest, it is the
# same tarball. cpack's own source package, which would pack the work tree,
# refuses and points here.
#
# Usage: dist_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source=$1 build=$2
. "$(dirname "$0")/scratch_repo.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "$@"
    exit 1
}

out=$(timeout 120 cmake --build "$build" --target package_source 2>&1) &&
    fail "cpack made a source package of the work tree: $out"
grep -q "made by .ci/source-tarball" <<<"$out" || fail "cpack's source package: $out"

scratch_repo "$source" "$scratch/clone"
mkdir "$scratch/clone/scratch" "$scratch/clone/build-x"
echo "not for the tarball" | tee "$scratch/clone/scratch/note" >"$scratch/clone/build-x/y"
expected=$(git -C "$scratch/clone" ls-files)
source=$scratch/clone
mkdir "$scratch/made"
tarball=$("$source/.ci/source-tarball" "$scratch/made")
name=$(basename "$tarball" .tar.gz)
version=${name#blankpbm-}

listing=$(tar -tzf "$tarball")
files=$(printf '%s\n' .tarball-manifest .tarball-modes .tarball-time .tarball-version blankpbm.spec $expected |
    LC_ALL=C sort)
[ "$(grep -v '/$' <<<"$listing" | sed "s|^$name/||" | LC_ALL=C sort)" = "$files" ] ||
    fail "the tarball holds other files than the commit's: $listing"
tr '/' '\001' <<<"$listing" | LC_ALL=C sort -c || fail "the tarball's members are not in order"
owners_modes=$(tar -tvzf "$tarball" | awk '{print $1, $2}' | sort -u)
[ "$owners_modes" = "$(printf '%s\n' '-rw-r--r-- 0/0' '-rwxr-xr-x 0/0' 'drwxr-xr-x 0/0')" ] ||
    fail "owners and modes in the tarball: $owners_modes"

place="$scratch/c++ and blank"
mkdir "$place"
tar -xzf "$tarball" -C "$place"
unpacked=$place/$name
cmake -S "$unpacked" -B "$unpacked/build" -DBUILD_TESTING=ON >/dev/null
cmake --build "$unpacked/build" -j 2 >/dev/null
# The quick tests; the whole suite runs from the repository itself.
ctest --test-dir "$unpacked/build" -R '^(all/command_line|options\.|pack\.)' -j 2 >/dev/null ||
    fail "the tests of the unpacked tarball fail"
[ "$("$unpacked/build/blankpbm" -version)" = "blankpbm $version" ] ||
    fail "the unpacked tarball builds $("$unpacked/build/blankpbm" -version), not $version"

mkdir "$scratch/again"
again=$("$unpacked/.ci/source-tarball" "$scratch/again")
cmp -s "$tarball" "$again" || fail "made again from the unpacked tarball, the tarball differs"
echo "$name.tar.gz: $(wc -l <<<"$listing") entries, builds and passes its tests, and is made again the same"
