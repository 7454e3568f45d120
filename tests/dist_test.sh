#!/bin/bash
# The source tarball holds the sources, the documents and the licence, and no
# build or git files; unpacked on its own it builds, and its tests pass.
#
# Usage: dist_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "$@"
    exit 1
}

(cd "$build" && cpack --config CPackSourceConfig.cmake -G TGZ -B "$scratch" >/dev/null)
tarball=$scratch/blankpbm-$version.tar.gz
[ -f "$tarball" ] || fail "no blankpbm-$version.tar.gz: $(ls "$scratch")"
listing=$(tar -tzf "$tarball")
for file in LICENSE README.md NEWS.md CMakeLists.txt doc/blankpbm.1.in command/main.cpp \
    halvex/halvex.h tests/CMakeLists.txt; do
    grep -qx "blankpbm-$version/$file" <<<"$listing" || fail "the tarball lacks $file"
done
! grep -E "^blankpbm-$version/(build[^/]*|\.git)/" <<<"$listing" ||
    fail "the tarball holds build or git files"

tar -xzf "$tarball" -C "$scratch"
source=$scratch/blankpbm-$version
cmake -S "$source" -B "$source/build" -DBUILD_TESTING=ON >/dev/null
cmake --build "$source/build" -j 2 >/dev/null
# The quick tests; the whole suite runs from the repository itself.
ctest --test-dir "$source/build" -R 'command_line|options|pack' -j 2 >/dev/null ||
    fail "the tests of the unpacked tarball fail"
[ "$("$source/build/blankpbm" -version)" = "blankpbm $version" ] ||
    fail "the unpacked tarball builds another version"
echo "$(basename "$tarball"): $(wc -l <<<"$listing") entries, builds and passes its tests"
