#!/bin/bash
# release-tools/place-files fills the release folder all or nothing: every file placed the
# same, SHA256SUMS last; a file already there (one that appeared while the release
# was made) is never overwritten; a write that fails (the disk full, here a file
# size limit) removes everything the run put there, the folders it made too.
#
# Usage: place_files_test.sh SOURCE_DIR
set -euo pipefail
place=$1/release-tools/place-files
# shellcheck source=common.sh # the scratch folder and fail come from here
. "$(dirname "$0")/common.sh"

from=$scratch/made
mkdir "$from"
echo "a package" >"$from/blankpbm.deb"
head -c 1048576 /dev/zero >"$from/blankpbm.tar.gz"
(cd "$from" && sha256sum -- * >SHA256SUMS)

"$place" "$from" "$scratch/new/release"
diff -r "$from" "$scratch/new/release" || fail "the files placed differ from those made"

mkdir "$scratch/taken"
echo "the user's own" >"$scratch/taken/SHA256SUMS"
out=$("$place" "$from" "$scratch/taken" 2>&1) && fail "a file already there was overwritten"
grep -q "taken/SHA256SUMS appeared while this was made" <<<"$out" || fail "no clear message: $out"
[ "$(ls "$scratch/taken")" = SHA256SUMS ] && [ "$(cat "$scratch/taken/SHA256SUMS")" = "the user's own" ] ||
    fail "the folder is not as it was: $(ls -l "$scratch/taken")"

out=$(ulimit -f 512 && "$place" "$from" "$scratch/full/release" 2>&1) && fail "a failed write went unnoticed"
grep -q "could not write .*/full/release/blankpbm.tar.gz; nothing of this run is left" <<<"$out" ||
    fail "no clear message: $out"
[ ! -e "$scratch/full" ] || fail "a failed write left $(find "$scratch/full")"
echo "placed all; refused to overwrite, and took all back after a failed write"
