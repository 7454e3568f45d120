#!/bin/bash
# The source tarball is the commit checked out (in a repository of the test's
# own): the files git tracks (a symlink and a name with blanks among them), the
# rpm build recipe and four of its own, in order, owned by root whoever makes it, with
# plain modes, and nothing of the work tree (a file git ignores, a build folder,
# a change git is told to overlook). A name its manifest could not hold is
# refused. Unpacked under a path holding "+" and a blank, it builds the version it
# names; made again there, from its manifest, it is the same tarball, and made
# while HEAD moves, it is of the commit it began with. Each change to it is seen (a file that became a symlink, a symlink
# that became a file, a file added), and an added header cannot stand in for the
# generated version. SOURCE_DATE_EPOCH may be the first and last second of what
# every file of a release holds. cpack's own source package, which would pack the work tree,
# refuses and points here.
#
# Usage: dist_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source=$1 build=$2
# shellcheck source=scratch_repo.sh
. "$(dirname "$0")/scratch_repo.sh"
# shellcheck source=common.sh # the scratch folder and fail come from here
. "$(dirname "$0")/common.sh"

out=$(timeout 120 cmake --build "$build" --target package_source 2>&1) &&
    fail "cpack made a source package of the work tree: $out"
grep -q "made by release-tools/source-tarball" <<<"$out" || fail "cpack's source package: $out"

# One commit of the project's files is a history that begins already dated where
# the project's news dates its number, which cannot tell its version: the news
# is made as it was before the release.
scratch_repo "$source" "$scratch/clone"
news_before_release "$scratch/clone"
clone=$scratch/clone
# Any file git tracks survives: a symlink, a name with blanks, a name a pattern
# for the tarball's own files could take for one of them.
ln -s ../README.md "$clone/doc/the readme, linked"
echo "a file with blanks in its name" >"$clone/doc/a name with blanks"
echo "notes" >"$clone/xtarball-notes"
git -C "$clone" add doc xtarball-notes
git -C "$clone" commit -q -m "a symlink, a name with blanks, xtarball-notes"
# A name its manifest could not hold is refused when the first tarball is made.
for odd in 'back\slash' $'new\nline'; do
    git clone -q "$clone" "$scratch/odd"
    echo "odd" >"$scratch/odd/$odd"
    git -C "$scratch/odd" add -A
    git -C "$scratch/odd" commit -q -m "an odd name"
    out=$("$scratch/odd/release-tools/source-tarball" "$scratch/odd" 2>&1) && fail "made a tarball with $(printf %q "$odd")"
    grep -q "a file name holds a backslash, a tab or a newline" <<<"$out" ||
        fail "$(printf %q "$odd"): $out"
    rm -rf "$scratch/odd"
done
# Nothing of the work tree: a file git ignores and a build folder are left out,
# and a change that git is told to overlook is refused.
mkdir "$clone/scratch" "$clone/build-x"
echo "not for the tarball" | tee "$clone/scratch/note" >"$clone/build-x/y"
git -C "$clone" show HEAD:README.md >"$scratch/README.committed"
git -C "$clone" update-index --assume-unchanged README.md
echo "not for the tarball" >>"$clone/README.md"
out=$("$clone/release-tools/source-tarball" "$scratch" 2>&1) && fail "a tarball of a change git overlooks: $out"
grep -qx "README.md: changed" <<<"$out" || fail "a change git overlooks: $out"
cp "$scratch/README.committed" "$clone/README.md"
expected=$(git -C "$clone" ls-files)
# Made by a user other than root (as root: nobody), so that the owner the tarball
# records is its own doing.
# Then made again by a user whose git settings and attribute files would change
# line ends and leave files out, in a repository whose own info/attributes would
# too: the same bytes.
mkdir -p "$scratch/made" "$scratch/made-again" "$scratch/home/.config/git"
printf '[core]\n\tautocrlf = true\n[status]\n\tshowUntrackedFiles = no\n' >"$scratch/home/.gitconfig"
printf 'README.md text eol=crlf\nbench export-ignore\n' >"$scratch/home/.config/git/attributes"
maker=(env -u XDG_CONFIG_HOME)
if [ "$(id -u)" -eq 0 ]; then
    chmod 755 "$scratch"
    chown -R nobody:nogroup "$scratch"
    maker=(setpriv --reuid=nobody --regid=nogroup --clear-groups "${maker[@]}")
fi
tarball=$("${maker[@]}" HOME="$scratch" "$clone/release-tools/source-tarball" "$scratch/made")
echo "LICENSE export-ignore" >"$clone/.git/info/attributes"
again=$("${maker[@]}" HOME="$scratch/home" "$clone/release-tools/source-tarball" "$scratch/made-again")
cmp -s "$tarball" "$again" || fail "a user's git settings or attribute files change the tarball"
name=$(basename "$tarball" .tar.gz)
version=${name#blankpbm-}
# A file of the tarball's name is refused before anything is made, and kept.
cp "$tarball" "$scratch/kept.tar.gz"
! out=$("${maker[@]}" HOME="$scratch" "$clone/release-tools/source-tarball" "$scratch/made" 2>&1) &&
    grep -qx "source-tarball: $tarball is there already; remove it, or give another folder" <<<"$out" &&
    cmp -s "$tarball" "$scratch/kept.tar.gz" || fail "a tarball there already: $out"

listing=$(tar -tzf "$tarball")
# shellcheck source=../release-tools/tarball.sh
. "$source/release-tools/tarball.sh"
files=$(printf '%s\n' "${tarball_adds[@]}" "$expected" | LC_ALL=C sort)
[ "$(grep -v '/$' <<<"$listing" | sed "s|^$name/||" | LC_ALL=C sort)" = "$files" ] ||
    fail "the tarball holds other files than the commit's: $listing"
tr '/' '\001' <<<"$listing" | LC_ALL=C sort -c || fail "the tarball's members are not in order"
owners_modes=$(tar -tvzf "$tarball" | awk '{print $1, $2}' | sort -u)
[ "$owners_modes" = "$(printf '%s\n' '-rw-r--r-- 0/0' '-rwxr-xr-x 0/0' 'drwxr-xr-x 0/0' \
    'lrwxr-xr-x 0/0')" ] || fail "owners and modes in the tarball: $owners_modes"
cmp -s <(tar -xzOf "$tarball" "$name/README.md") "$scratch/README.committed" ||
    fail "the tarball's README is the work tree's, not the commit's"


place="$scratch/c++ and blank"
mkdir "$place"
tar -xzf "$tarball" -C "$place"
unpacked=$place/$name
# (Its tests, as a packager runs them, .ci/distro-builds runs.)
cmake -S "$unpacked" -B "$unpacked/build" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$unpacked/build" -j 2 >/dev/null
[ "$("$unpacked/build/blankpbm" -version)" = "blankpbm $version" ] ||
    fail "the unpacked tarball builds $("$unpacked/build/blankpbm" -version), not $version"

[ "$(readlink "$unpacked/doc/the readme, linked")" = ../README.md ] ||
    fail "the symlink did not survive the tarball"
mkdir "$scratch/again"
again=$("$unpacked/release-tools/source-tarball" "$scratch/again")
cmp -s "$tarball" "$again" || fail "made again from the unpacked tarball, the tarball differs:
$(diff <(tar -tzf "$tarball") <(tar -tzf "$again"))"

# Each change to the unpacked tarball is seen: --changes lists it (what it packed,
# then what is there now), and the version is .dirty. Its build folder, at the
# top, is none.
changes() { timeout 20 "$unpacked/release-tools/version" -C "$unpacked" --changes; }
changed() { # what, the line --changes gives
    local listed
    listed=$(changes) || fail "$1: --changes failed or hung"
    grep -qxF -- "$2" <<<"$listed" || fail "$1: --changes lists: $listed"
    [ "$(timeout 20 "$unpacked/release-tools/version" -C "$unpacked")" = "$version.dirty" ] ||
        fail "$1: the version is not $version.dirty"
}
[ -z "$(changes)" ] || fail "a build folder is taken for a change: $(changes)"
cp "$unpacked/README.md" "$scratch/same-readme"
rm "$unpacked/README.md"
ln -s "$scratch/same-readme" "$unpacked/README.md"
changed "a file that became a symlink to the same bytes" "now:    l 777 README.md -> $scratch/same-readme"
rm "$unpacked/README.md"
cp "$scratch/same-readme" "$unpacked/README.md"
rm "$unpacked/doc/the readme, linked"
cp "$scratch/same-readme" "$unpacked/doc/the readme, linked"
changed "a symlink that became a file" "now:    f 644 doc/the readme, linked"
rm "$unpacked/doc/the readme, linked"
ln -s ../README.md "$unpacked/doc/the readme, linked"
echo "notes" >"$unpacked/notes.txt"
changed "a file added at the top" "now:    f 644 notes.txt"
rm "$unpacked/notes.txt"
ln -sfn ../LICENSE "$unpacked/doc/the readme, linked"
changed "a symlink pointed elsewhere" "now:    l 777 doc/the readme, linked -> ../LICENSE"
ln -sfn ../README.md "$unpacked/doc/the readme, linked"
# Every mode bit is compared, but for those a umask takes away on unpacking.
chmod 666 "$unpacked/LICENSE"
changed "a file made writable by all" "now:    f 666 LICENSE"
chmod 640 "$unpacked/LICENSE"
[ -z "$(changes)" ] || fail "a mode unpacked under umask 027 is taken for a change"
chmod 444 "$unpacked/LICENSE"
changed "a file made read-only for its owner" "now:    f 444 LICENSE"
chmod 644 "$unpacked/LICENSE"
chmod 777 "$unpacked/halvex"
changed "a folder made writable by all" "now:    d 777 halvex"
chmod 750 "$unpacked/halvex"
[ -z "$(changes)" ] || fail "a folder's mode under umask 027 is taken for a change"
chmod 755 "$unpacked/halvex"
echo "// changed" >>"$unpacked/halvex/alloc.cpp"
changed "a file's bytes changed" "halvex/alloc.cpp: FAILED"
# Its manifest must cover every file of its listing: a file whose sum was taken
# away with it changed is seen.
cp "$unpacked/.tarball-manifest" "$scratch/manifest"
grep -v ' halvex/alloc\.cpp$' "$scratch/manifest" >"$unpacked/.tarball-manifest"
changed "a file's bytes changed and its sum taken away" "halvex/alloc.cpp: no sum in .tarball-manifest"
cp "$scratch/manifest" "$unpacked/.tarball-manifest"
sed -i '$d' "$unpacked/halvex/alloc.cpp"
# A build in the tree itself would mix its files with the source's: refused,
# saying how to build beside it, and the tree is then no other version.
cp -a "$unpacked" "$scratch/in-tree"
! said=$(cd "$scratch/in-tree" && cmake . 2>&1) && grep -qF "cmake -S . -B build" <<<"$said" ||
    fail "a build in the unpacked tree: $said"
rm -rf "$scratch/in-tree/CMakeCache.txt" "$scratch/in-tree/CMakeFiles"
[ -z "$("$scratch/in-tree/release-tools/version" -C "$scratch/in-tree" --changes)" ] ||
    fail "the refused build in the tree left a change: $("$scratch/in-tree/release-tools/version" -C "$scratch/in-tree" --changes)"
rm -rf "$scratch/in-tree"
# Only regular files are read: a FIFO where a file was packed is a change, not a hang.
mv "$unpacked/tests/needs" "$scratch/needs"
mkfifo -m 644 "$unpacked/tests/needs"
changed "a FIFO in place of a file" "now:    p 644 tests/needs"
rm "$unpacked/tests/needs"
changed "a file taken away" "packed: f 755 tests/needs"
mv "$scratch/needs" "$unpacked/tests/needs"
# Names are read whole, so that an added name holding a newline and what reads as
# another name is seen as the one name it is.
for added in $'README.md\nf LICENSE' $'tests/needs\nf LICENSE'; do
    echo "added" >"$unpacked/$added"
    changed "an added name holding a newline" "now:    f 644 ${added//$'\n'/\\n}"
    rm "$unpacked/$added"
done
# An added header named as the generated one changes the version, never the
# version the binary says.
echo '#define BLANKPBM_VERSION "9.9.9-not-this"' >"$unpacked/command/version.h"
mkdir "$unpacked/command/blankpbm"
cp "$unpacked/command/version.h" "$unpacked/command/blankpbm/version.h"
changed "a header added beside main.cpp" "now:    f 644 command/version.h"
cmake --build "$unpacked/build" -j 2 >/dev/null
[ "$("$unpacked/build/blankpbm" -version)" = "blankpbm $version.dirty" ] ||
    fail "with headers added, the unpacked tarball builds $("$unpacked/build/blankpbm" -version)"
rm -r "$unpacked/command/version.h" "$unpacked/command/blankpbm"

# A .tarball-version that holds no version, whole, is refused rather than built.
cp "$unpacked/.tarball-version" "$scratch/tarball-version"
for bad in "1.0.0 x" '1.0.0"' "1.0.0~x.gzz" ""; do
    echo "$bad" >"$unpacked/.tarball-version"
    ! said=$("$unpacked/release-tools/version" -C "$unpacked" 2>&1) &&
        grep -q "not a version" <<<"$said" || fail "a .tarball-version of '$bad' gives: $said"
done
cp "$scratch/tarball-version" "$unpacked/.tarball-version"

# The tarball is of the commit read at the start, whatever HEAD becomes while
# it is made: held at its look for untracked files (a git on the PATH waits
# there), the checkout moves to a commit that changes main.cpp and the news.
as_maker() { "${maker[@]}" HOME="$scratch" "$@"; }
as_maker git -C "$clone" checkout -q -b next
echo "// next" >>"$clone/command/main.cpp"
as_maker git -C "$clone" commit -q -am "the next commit"
as_maker git -C "$clone" checkout -q -
first=$(as_maker git -C "$clone" rev-parse HEAD)
as_maker mkdir "$scratch/bin" "$scratch/moved"
cat >"$scratch/bin/git" <<HOLD
#!/bin/bash
if [[ " \$* " == *" ls-files --others "* ]] && [ ! -e "$scratch/held" ]; then
    touch "$scratch/held" "$scratch/holding"
    while [ -e "$scratch/holding" ]; do sleep 0.01; done
fi
exec $(command -v git) "\$@"
HOLD
chmod +x "$scratch/bin/git"
as_maker PATH="$scratch/bin:$PATH" "$clone/release-tools/source-tarball" "$scratch/moved" >"$scratch/moved.out" &
while [ ! -e "$scratch/holding" ] && kill -0 $! 2>/dev/null; do sleep 0.01; done
[ -e "$scratch/holding" ] || fail "the source tarball was not held at its look for untracked files"
as_maker git -C "$clone" checkout -q next
rm "$scratch/holding"
wait $! || fail "the source tarball failed while HEAD moved"
moved=$(cat "$scratch/moved.out")
[ "$moved" = "$scratch/moved/$name.tar.gz" ] || fail "while HEAD moved, the tarball made is $moved, not $name.tar.gz"
cmp -s <(tar -xzOf "$moved" "$name/command/main.cpp") <(as_maker git -C "$clone" show "$first:command/main.cpp") &&
    [ "$(tar -xzOf "$moved" "$name/.tarball-time")" = "$(as_maker git -C "$clone" log -1 --format=%ct "$first")" ] ||
    fail "while HEAD moved, the tarball took files or time of another commit than $version's"
as_maker git -C "$clone" checkout -q "$first"

# The first and the last second that every file of a release can hold.
for time in 315532800 2147483647; do
    "${maker[@]}" mkdir "$scratch/at-$time"
    made=$(SOURCE_DATE_EPOCH=$time "${maker[@]}" HOME="$scratch" "$clone/release-tools/source-tarball" "$scratch/at-$time")
    [ "$(tar -xzOf "$made" "$name/.tarball-time")" = "$time" ] || fail "SOURCE_DATE_EPOCH=$time is not the tarball's time"
done
echo "$name.tar.gz: $(wc -l <<<"$listing") entries, builds its version, and is made again the same"
