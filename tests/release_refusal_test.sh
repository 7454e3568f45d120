#!/bin/bash
# release-tools/release refuses, with status 1 and a message, before it makes or installs
# anything: a FOLDER that holds files (the checkout itself among them), a FOLDER
# that is a file or a symlink, or one it cannot list or write, a checkout with a changed or an
# untracked file, a shallow clone, an unpacked source tarball with a changed file,
# mode or version or an added file, a SOURCE_DATE_EPOCH that is no time every file
# can hold (a second either side of the bounds among them), a release's heading
# in the news dated with no day, and a commit that is no release (before the
# release, or after it with the number not yet raised) unless --snapshot is
# given. Every file stays as it was, and no folder is made. A relative FOLDER is taken from where the command is run. The checkout
# lies under a path holding "+" and a blank.
#
# Usage: release_refusal_test.sh SOURCE_DIR
set -euo pipefail
source=$1
# shellcheck source=scratch_repo.sh
. "$(dirname "$0")/scratch_repo.sh"
# shellcheck source=common.sh # the scratch folder and fail come from here
. "$(dirname "$0")/common.sh"
checkout="$scratch/c++ and blank/checkout"
scratch_repo "$source" "$checkout"
news_before_release "$checkout"
mkdir "$scratch/mine" "$scratch/elsewhere" "$scratch/elsewhere/mine"
echo "the user's own" | tee "$scratch/mine/keep.txt" >"$scratch/elsewhere/mine/keep.txt"
echo "a file" >"$scratch/a-file"

# Every path under the scratch folder, and every file's contents.
everything() {
    (cd "$scratch" && { find . -path ./state -prune -o -print 2>/dev/null || true; } | LC_ALL=C sort &&
        { find . -path ./state -prune -o -type f -print0 2>/dev/null || true; } | LC_ALL=C sort -z |
        xargs -0 sha256sum)
}

as_user=() # who runs the release: the test's user, unless set
refuses() { # what, message expected, folder to run in, arguments...
    local what=$1 message=$2 folder=$3 out status=0
    shift 3
    everything >"$scratch/state"
    out=$(cd "$folder" && timeout 300 "${as_user[@]}" "$checkout/release-tools/release" "$@" 2>&1) || status=$?
    [ $status -eq 1 ] || fail "$what: status $status, not 1: $out"
    grep -qF -- "$message" <<<"$out" || fail "$what: no '$message' in: $out"
    diff <(everything) "$scratch/state" >/dev/null || fail "$what: files changed:
$(diff <(everything) "$scratch/state")"
}

refuses "the checkout itself" "$checkout is not empty" "$checkout" .
refuses "a folder of the user's files" "$scratch/mine is not empty" "$checkout" "$scratch/mine"
refuses "a relative folder, from where it is run" "$scratch/elsewhere/mine is not empty" \
    "$scratch/elsewhere" mine
refuses "a file" "$scratch/a-file is not a folder" "$scratch" a-file
mkdir "$scratch/empty"
ln -s empty "$scratch/a-symlink"
refuses "a symlink to an empty folder" "$scratch/a-symlink is a symlink" "$scratch" a-symlink
mkdir "$scratch/dotfiles" "$scratch/earlier"
touch "$scratch/dotfiles/.keep"
refuses "a folder holding only a dotfile" "$scratch/dotfiles is not empty" "$scratch" dotfiles
echo "an earlier release's sums" >"$scratch/earlier/SHA256SUMS"
echo "an earlier release's package" >"$scratch/earlier/blankpbm_0.9.0_amd64.deb"
refuses "an earlier release's folder" "$scratch/earlier is not empty" "$scratch" earlier

# A folder the user may write but not list, and one the user may not write, are
# refused before anything is made (as root, the user is nobody: root may do both).
mkdir "$scratch/unlistable" "$scratch/read-only"
echo "the user's own" >"$scratch/unlistable/SHA256SUMS"
if [ "$(id -u)" -eq 0 ]; then
    chmod 755 "$scratch"
    chown nobody "$scratch/unlistable" "$scratch/read-only"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
chmod 0333 "$scratch/unlistable"
chmod 0555 "$scratch/read-only"
refuses "a folder that cannot be listed" "$scratch/unlistable cannot be listed" "$scratch" unlistable
refuses "a folder that cannot be written" "$scratch/read-only cannot be written" "$scratch" read-only
chmod 0755 "$scratch/unlistable" "$scratch/read-only"
as_user=()
refuses "two folders" "usage: release-tools/release [--snapshot] [FOLDER]" "$scratch" one two

for time in abc 1e9 0x10 99999999999 100 315532799 2147483648; do
    SOURCE_DATE_EPOCH=$time refuses "SOURCE_DATE_EPOCH=$time" \
        "must be a whole number of seconds from 315532800 (1980) to 2147483647 (2038), not '$time'" \
        "$scratch" new
done
base=$(project_number "$checkout")
# A release's heading dated with no day is no release, and no news a build takes.
for when in soon 2026-13-45; do
    sed -i "s/^## Unreleased\$/## $base ($when)/" "$checkout/NEWS.md"
    git -C "$checkout" commit -q -am "dated ($when)"
    refuses "the news dated ($when)" "has the heading '## $base ($when)', which dates nothing: a release's heading is" \
        "$scratch" new
    git -C "$checkout" reset -q --hard HEAD~1
done

echo "changed" >>"$checkout/README.md"
refuses "a changed file" "this source differs from what it names" "$scratch" new
git -C "$checkout" checkout -q README.md
echo "new" >"$checkout/forgotten.cpp"
refuses "an untracked file" "forgotten.cpp" "$scratch" new
git -C "$checkout" config status.showUntrackedFiles no
refuses "an untracked file, where git is set to show none" "forgotten.cpp" "$scratch" new
git -C "$checkout" config --unset status.showUntrackedFiles
rm "$checkout/forgotten.cpp"

# A clone that cannot place its commit among the releases: a shallow one.
git -C "$checkout" commit -q --allow-empty -m "a second commit, for a shallow clone to leave out"
git clone -q --depth 1 "file://$checkout" "$scratch/shallow"
checkout=$scratch/shallow refuses "a shallow clone" "'git fetch --unshallow'" "$scratch" new
rm -rf "$scratch/shallow"

# A commit that is no release: one before it, and one after it whose number has
# not been raised yet, each told what to do, or to ask for a snapshot.
refuses "a commit before the release" "before release $base: date '## Unreleased' in NEWS.md as '## $base (YYYY-MM-DD)'" \
    "$scratch" new
sed -i "s/^## Unreleased\$/## $base (2026-12-20)/" "$checkout/NEWS.md"
git -C "$checkout" commit -q -am "Release $base"
released=$(git -C "$checkout" rev-parse --short=7 HEAD)
git -C "$checkout" commit -q --allow-empty -m "after the release"
refuses "a commit after the release, the number not raised" \
    "after release $base (commit $released): set the next number in CMakeLists.txt's project()" "$scratch" new
git -C "$checkout" reset -q --hard HEAD~2

tarball=$("$checkout/release-tools/source-tarball" "$scratch")
tar -xzf "$tarball" -C "$scratch"
unpacked=$scratch/$(basename "$tarball" .tar.gz)
echo "changed" >>"$unpacked/README.md"
checkout=$unpacked refuses "a changed file in an unpacked tarball" "README.md: FAILED" "$scratch" new
cp "$checkout/README.md" "$unpacked/README.md"
chmod +x "$unpacked/LICENSE"
checkout=$unpacked refuses "a file made executable in an unpacked tarball" \
    "now:    f 755 LICENSE" "$scratch" new
chmod -x "$unpacked/LICENSE"
echo '#define BLANKPBM_VERSION "9.9.9"' >"$unpacked/command/version.h"
checkout=$unpacked refuses "a file added to an unpacked tarball" "now:    f 644 command/version.h" "$scratch" new
rm "$unpacked/command/version.h"
echo "$base" >"$unpacked/.tarball-version"
checkout=$unpacked refuses "an unpacked tarball's version changed" ".tarball-version: FAILED" "$scratch" new
echo "each refused, every file as it was, no folder made"
