#!/bin/bash
# The source tarball is the commit checked out (in a repository of the test's
# own): the files git tracks (a symlink and a name with blanks among them), the
# rpm build recipe and four of its own, in order, owned by root whoever makes it, with
# plain modes, and nothing of the work tree (a file git ignores, a build folder,
# a change git is told to overlook). A name its manifest could not hold is
# refused. Unpacked under a path holding "+" and a blank, it builds the version it
# names and passes its quick tests; made again there, from its manifest, it is the
# same tarball. cpack's own source package, which would pack the work tree,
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

scratch_repo "$source" "$scratch/clone"
clone=$scratch/clone
# Any file git tracks survives: a symlink, a name with blanks.
ln -s ../README.md "$clone/doc/the readme, linked"
echo "a file with blanks in its name" >"$clone/doc/a name with blanks"
git -C "$clone" add doc
git -C "$clone" commit -q -m "a symlink and a name with blanks"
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
# Nothing of the work tree: a file git ignores, a build folder, a change that git
# is told to overlook.
mkdir "$clone/scratch" "$clone/build-x"
echo "not for the tarball" | tee "$clone/scratch/note" >"$clone/build-x/y"
git -C "$clone" update-index --assume-unchanged README.md
echo "not for the tarball" >>"$clone/README.md"
expected=$(git -C "$clone" ls-files)
git -C "$clone" show HEAD:README.md >"$scratch/README.committed"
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

listing=$(tar -tzf "$tarball")
files=$({ printf '%s\n' .tarball-manifest .tarball-modes .tarball-time .tarball-version blankpbm.spec
    printf '%s\n' "$expected"; } | LC_ALL=C sort)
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
cmake -S "$unpacked" -B "$unpacked/build" -DBUILD_TESTING=ON >/dev/null
cmake --build "$unpacked/build" -j 2 >/dev/null
# The quick tests; the whole suite runs from the repository itself.
ctest --test-dir "$unpacked/build" -R '^(all/command_line|options\.|pack\.)' -j 2 >/dev/null ||
    fail "the tests of the unpacked tarball fail"
[ "$("$unpacked/build/blankpbm" -version)" = "blankpbm $version" ] ||
    fail "the unpacked tarball builds $("$unpacked/build/blankpbm" -version), not $version"

[ "$(readlink "$unpacked/doc/the readme, linked")" = ../README.md ] ||
    fail "the symlink did not survive the tarball"
mkdir "$scratch/again"
again=$("$unpacked/release-tools/source-tarball" "$scratch/again")
cmp -s "$tarball" "$again" || fail "made again from the unpacked tarball, the tarball differs"
echo "$name.tar.gz: $(wc -l <<<"$listing") entries, builds and passes its tests, and is made again the same"
