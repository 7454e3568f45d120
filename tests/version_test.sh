#!/bin/bash
# The version never claims to be what the source is not. In a repository of the
# test's own, holding the project's files:
#   - a commit whose news does not date the release is <v>~<count>.g<7 hex>,
#     whatever git's core.abbrev and whatever tags, v<v> among them; a heading
#     whose date is no day dates nothing; the commit that dates it is <v>, and a
#     commit after it <v>+<count>.g<hash>; a changed tracked file adds .dirty;
#   - a build follows a new commit without configuring again, in -version, the
#     manual page and the changelog;
#   - an export without git, or one inside another repository, is <v>+unknown;
#   - a source tarball says its own version, also once a packager imports it into
#     git of their own, and .dirty once a file or a mode in it is changed; a tag
#     of the release elsewhere than on its commit gets the tarball's warning;
#   - a clone without tags says the same; a shallow clone says
#     <v>+unknown.g<hash>, but one that holds the whole history; so does a
#     blobless clone whose remote is gone, and its source tarball says why;
#     GIT_DIR set elsewhere changes nothing; root in another user's checkout is
#     told why git will not read it.
#
# Usage: version_test.sh SOURCE_DIR
set -euo pipefail
source=$1
# shellcheck source=scratch_repo.sh
. "$(dirname "$0")/scratch_repo.sh"
# shellcheck source=common.sh # the scratch folder and fail come from here
. "$(dirname "$0")/common.sh"
repo=$scratch/repo

version_of() { # source folder
    "$repo/release-tools/version" -C "$1"
}
is() { # what, source folder, version expected
    local got
    got=$(version_of "$2")
    [ "$got" = "$3" ] || fail "$1: $got, not $3"
}

scratch_repo "$source" "$repo"
news_before_release "$repo"
base=$(project_number "$repo")
hash() { git -C "$repo" rev-parse HEAD | cut -c 1-7; }
count=$(git -C "$repo" rev-list --count HEAD)
before=$base~$count.g$(hash)

is "an untagged commit" "$repo" "$before"
git -C "$repo" config core.abbrev 12
is "with core.abbrev 12" "$repo" "$before"
# Tags change nothing, v<v> and tags of other release numbers among them, so
# that a later commit never sorts below an earlier one.
for tag in "v$base-rc1" "v$base-final" release "$base" v1.0 v1.0.1 v01.0.0; do
    git -C "$repo" tag "$tag"
    is "tagged $tag" "$repo" "$before"
    git -C "$repo" tag -d "$tag" >/dev/null
done
echo "changed" >>"$repo/README.md"
is "a changed tracked file" "$repo" "$before.dirty"
git -C "$repo" checkout -q README.md
git init -q "$scratch/other"
git -C "$scratch/other" commit -q --allow-empty -m "another repository"
got=$(GIT_DIR=$scratch/other/.git GIT_WORK_TREE=$scratch/other version_of "$repo")
[ "$got" = "$before" ] || fail "with GIT_DIR set to another repository: $got, not $before"
# A file is no revision: untracked files named as revisions change nothing.
for name in untracked HEAD "HEAD^{commit}" "v$base..HEAD" --all; do
    echo "new" >"$repo/$name"
    is "an untracked file named $name" "$repo" "$before"
    rm "$repo/$name"
done
if [ "$(id -u)" -eq 0 ]; then
    # Root in another user's checkout: git refuses it, and the build says so.
    cp -a "$repo" "$scratch/theirs"
    chown -R nobody "$scratch/theirs"
    said=$("$repo/release-tools/version" -C "$scratch/theirs" 2>&1)
    grep -q "dubious ownership" <<<"$said" && grep -q "built as version $base+unknown" <<<"$said" ||
        fail "another user's checkout, read by root: $said"
    # A test of it skips, saying why, and fails instead where nothing may skip.
    for no_skip in "" 1; do
        status=0
        said=$(BLANKPBM_NO_SKIP=$no_skip bash -c '. "$1" && scratch_repo "$2" "$3"' - \
            "$(dirname "$0")/scratch_repo.sh" "$scratch/theirs" "$scratch/copy" 2>&1) || status=$?
        [ "$status" = "$([ -z "$no_skip" ] && echo 77 || echo 1)" ] && grep -q "dubious ownership" <<<"$said" ||
            fail "a test in another user's checkout, BLANKPBM_NO_SKIP=$no_skip: status $status: $said"
    done
    rm -rf "$scratch/theirs"
fi

# An export: no git to ask. Outside any repository, and inside this one.
git -C "$repo" archive --prefix=export/ HEAD | tar -xf - -C "$scratch"
is "an export without git" "$scratch/export" "$base+unknown"
git -C "$repo" archive --prefix=inner/ HEAD | tar -xf - -C "$repo"
is "an export inside another repository" "$repo/inner" "$base+unknown"
rm -rf "$repo/inner"

# A build follows new commits: configured once, built again each time.
cmake -S "$repo" -B "$scratch/build" -DBUILD_TESTING=OFF >/dev/null
# Its changelog's first entry is the version, released only for the release.
builds() { # version expected, distribution of its changelog entry
    cmake --build "$scratch/build" -j 2 >/dev/null
    [ "$("$scratch/build/blankpbm" -version)" = "blankpbm $1" ] ||
        fail "the build says $("$scratch/build/blankpbm" -version), not $1"
    grep -q "^\.TH .*\"blankpbm $1\"" "$scratch/build/blankpbm.1" ||
        fail "the manual page does not say $1"
    [ "$(zcat "$scratch/build/changelog.gz" | head -n 1)" = "blankpbm ($1) $2; urgency=medium" ] ||
        fail "the changelog of $1 starts $(zcat "$scratch/build/changelog.gz" | head -n 1)"
}
builds "$before" UNRELEASED
# A tag decides nothing: v<v> on a commit whose news does not date the release
# leaves it and the next what they are, in every clone.
git -C "$repo" tag "v$base"
builds "$before" UNRELEASED
git -C "$repo" commit -q --allow-empty -m "after a stray tag"
early=$base~$((count + 1)).g$(hash)
is "a commit after a stray tag" "$repo" "$early"
git clone -q --no-tags "$repo" "$scratch/early"
is "a commit after a stray tag, in a clone without tags" "$scratch/early" "$early"
rm -rf "$scratch/early"
git -C "$repo" reset -q --hard HEAD~1
# A heading whose date is no day dates nothing.
for when in soon 2026-13-45 2027-02-29 2026-04-31 2026-1-5 "2026-12-20) (x"; do
    sed -i "s/^## Unreleased\$/## $base ($when)/" "$repo/NEWS.md"
    git -C "$repo" commit -q -am "dated ($when)"
    is "a heading dated ($when)" "$repo" "$base~$((count + 1)).g$(hash)"
    git -C "$repo" reset -q --hard HEAD~1
done
# The commit that dates the release in the news is the release, the stray tag
# v<v> still on an earlier commit; a later change of its day is no new release.
sed -i "s/^## Unreleased\$/## $base (2028-02-29)/" "$repo/NEWS.md"
git -C "$repo" commit -q -am "Release $base"
builds "$base" unstable
echo "changed" >>"$repo/README.md"
is "the release's commit, changed" "$repo" "$base+0.g$(hash).dirty"
git -C "$repo" checkout -q README.md
git -C "$repo" commit -q --allow-empty -m "after the release"
after=$base+1.g$(hash)
builds "$after" UNRELEASED
for name in HEAD "v$base..HEAD" "v$base" "refs/tags/v$base..HEAD"; do
    mkdir -p "$(dirname "$repo/$name")"
    echo "new" >"$repo/$name"
    is "after the release, an untracked file named $name" "$repo" "$after"
    rm -r "${repo:?}/${name%%/*}"
done
sed -i "s/^## $base (2028-02-29)/## $base (2028-03-01)/" "$repo/NEWS.md"
git -C "$repo" commit -q -am "the release's day mended"
is "a change of the release's day" "$repo" "$base+2.g$(hash)"
git -C "$repo" reset -q --hard HEAD~1
# Every kind of clone says the same, or that it cannot place the commit.
git clone -q --no-tags "$repo" "$scratch/tagless"
is "a clone without tags, after the release" "$scratch/tagless" "$after"
git -C "$scratch/tagless" checkout -q HEAD~1
is "a clone without tags, the release's commit" "$scratch/tagless" "$base"
git -C "$repo" tag -f "v$base" HEAD~1 >/dev/null
is "the tag on the release" "$repo" "$after"
git -C "$repo" tag -d "v$base" >/dev/null
# A shallow clone cannot see what lies beyond its cut, however deep: only one
# that holds the whole history places the commit.
# (One clone, deepened a commit at a time.)
whole=$(git -C "$repo" rev-list --count HEAD)
git clone -q --depth 1 "file://$repo" "$scratch/shallow"
for ((depth = 1; depth < whole; depth++)); do
    git -C "$scratch/shallow" fetch -q --depth "$depth"
    is "a shallow clone $depth deep" "$scratch/shallow" "$base+unknown.g$(hash)"
done
git -C "$scratch/shallow" fetch -q --depth "$whole"
is "a shallow clone that holds the whole history" "$scratch/shallow" "$after"
rm -rf "$scratch/shallow"

# News after the release, in the same number: still after it.
sed -i "s/^## $base (/## Unreleased\n\n- Next.\n\n&/" "$repo/NEWS.md"
git -C "$repo" commit -q -am "news after the release"
is "after the release, news reopened" "$repo" "$base+2.g$(hash)"
git -C "$repo" checkout -q HEAD~2

# A tag of the release elsewhere than on its commit gets a warning from the
# source tarball, and none on it.
mkdir "$scratch/warned"
git -C "$repo" tag "v$base" HEAD~1
said=$("$repo/release-tools/source-tarball" "$scratch/warned" 2>&1 >/dev/null)
grep -qx "source-tarball: warning: the tag v$base is on commit $(git -C "$repo" rev-parse --short=7 HEAD~1), but release $base is commit $(hash), the commit that dated it in NEWS.md; the tag changes no version" <<<"$said" ||
    fail "a tag before the release: no warning: $said"
rm "$scratch/warned"/*
git -C "$repo" tag -f "v$base" HEAD >/dev/null
said=$("$repo/release-tools/source-tarball" "$scratch/warned" 2>&1 >/dev/null)
[ -z "$said" ] || fail "a tag on the release: $said"
git -C "$repo" tag -d "v$base" >/dev/null
rm -r "$scratch/warned"

# The source tarball of the release's commit says the release, before and after
# a packager's own git import of it.
tarball=$("$repo/release-tools/source-tarball" "$scratch")
[ "$(basename "$tarball")" = "blankpbm-$base.tar.gz" ] || fail "the release's tarball is $tarball"
tar -xzf "$tarball" -C "$scratch"
unpacked=$scratch/blankpbm-$base
is "the release's source tarball" "$unpacked" "$base"
cp "$unpacked/command/main.cpp" "$scratch/main.cpp"
echo "// changed" >>"$unpacked/command/main.cpp"
is "the release's source tarball, a file changed" "$unpacked" "$base.dirty"
cp "$scratch/main.cpp" "$unpacked/command/main.cpp"
chmod +x "$unpacked/README.md"
is "the release's source tarball, a mode changed" "$unpacked" "$base.dirty"
chmod -x "$unpacked/README.md"
git -C "$unpacked" init -q
git -C "$unpacked" add -A
git -C "$unpacked" commit -q -m "imported"
is "the source tarball imported into git" "$unpacked" "$base"
# A blobless clone whose remote is gone cannot read the old news: it says so,
# and the source tarball gives that reason, not another.
git clone -q "$repo" "$scratch/remote"
git -C "$scratch/remote" config uploadpack.allowFilter true
git clone -q --filter=blob:none "file://$scratch/remote" "$scratch/blobless"
mv "$scratch/remote" "$scratch/gone"
is "a blobless clone whose remote is gone" "$scratch/blobless" "$base+unknown.g$(git -C "$scratch/blobless" rev-parse HEAD | cut -c 1-7)"
said=$("$scratch/blobless/release-tools/source-tarball" "$scratch" 2>&1) && fail "a tarball from a blobless clone whose remote is gone"
grep -q "cannot place its commit among the releases: this is a partial clone, and its remote 'origin' did not give what it lacks" <<<"$said" ||
    fail "a blobless clone whose remote is gone: $said"
# Where git cannot read an object that a commit names, the version cannot tell:
# a blobless clone whose remote was removed, and a plain clone of it, which has
# no remote to ask. Each says why, and neither gives a number.
mv "$scratch/gone" "$scratch/remote"
git clone -q --filter=blob:none "file://$scratch/remote" "$scratch/no-remote"
git -C "$scratch/no-remote" remote remove origin
git clone -q "$scratch/no-remote" "$scratch/clone-of-partial"
for clone in no-remote clone-of-partial; do
    said=$(version_of "$scratch/$clone" 2>&1 >/dev/null)
    is "a partial clone without its remote ($clone)" "$scratch/$clone" "$base+unknown.g$(hash)"
    grep -q "^version: blankpbm is built as version $base+unknown.g$(hash): ." <<<"$said" ||
        fail "$clone: no reason given: $said"
done
rm -rf "$scratch/remote" "$scratch/no-remote" "$scratch/clone-of-partial" "$scratch/blobless"

# What git is told to overlook is changed all the same: the version compares each
# tracked file's bytes with the commit's. (git status says nothing of the change
# each time, so that the case is what it claims.)
git -C "$repo" checkout -q "$(git -C "$repo" rev-list -n 1 --grep "^Release $base\$" --all)"
release_hash=$(hash)
cp "$repo/README.md" "$scratch/README.md"
printf '#!/bin/sh\nprintf "token\\0"\n' >"$scratch/fsmonitor"
chmod +x "$scratch/fsmonitor"
while IFS='|' read -r what before_change; do
    (cd "$repo" && eval "$before_change")
    sed -i '1s/^#/%/' "$repo/README.md" # its size kept: git looks no further than a size
    [ -z "$(git -C "$repo" status --porcelain --untracked-files=no)" ] || fail "$what: git sees the change"
    is "a change hidden by $what" "$repo" "$base+0.g$release_hash.dirty"
    git -C "$repo" update-index --no-assume-unchanged README.md
    git -C "$repo" update-index --no-skip-worktree README.md
    git -C "$repo" config --unset-all core.ignoreStat || true
    git -C "$repo" config --unset-all core.fsmonitor || true
    rm -f "$repo/.git/info/attributes"
    cp "$scratch/README.md" "$repo/README.md"
    git -C "$repo" update-index -q --really-refresh
    is "the release's commit, unchanged after $what" "$repo" "$base"
done <<TABLE
update-index --assume-unchanged|git update-index --assume-unchanged README.md
update-index --skip-worktree|git update-index --skip-worktree README.md
core.ignoreStat|git config core.ignoreStat true && git update-index --really-refresh && git add README.md
a file system monitor that reports nothing|git config core.fsmonitor "$scratch/fsmonitor" && git status >/dev/null
a clean filter in .git/info/attributes|git config filter.back.clean "sed 1s/^%/#/" && echo "README.md filter=back" >.git/info/attributes && git add README.md
TABLE
# What the build reads decides: a file the commit lacks in a folder of the
# build's sources (an untracked header that would stand in for a system one, a
# file added but not committed) is a change; what git's own checkout wrote (a
# sparse checkout's files left out, line ends converted by autocrlf) is not.
while IFS='|' read -r what change undo want; do
    (cd "$repo" && eval "$change")
    is "$what" "$repo" "$want"
    (cd "$repo" && eval "$undo")
    is "the release's commit, after $what" "$repo" "$base"
done <<TABLE
an untracked halvex/cstring|echo '#error not the system header' >halvex/cstring|rm halvex/cstring|$base+0.g$release_hash.dirty
an untracked header in a folder below command/|mkdir command/sys && touch command/sys/types.h|rm -r command/sys|$base+0.g$release_hash.dirty
a new file added but not committed|touch command/added.h && git add command/added.h|git rm -q --cached command/added.h && rm command/added.h|$base+0.g$release_hash.dirty
a sparse checkout that leaves doc/ out|git sparse-checkout set --no-cone '/*' '!/doc/' && test ! -e doc|git sparse-checkout disable|$base
core.autocrlf=true, README.md checked out again|git config core.autocrlf true && rm README.md && git checkout README.md && grep -q $'\r' README.md|git config --unset core.autocrlf && rm README.md && git checkout README.md|$base
TABLE
# A committed eol=crlf attribute, and the files checked out again under it.
echo "*.md text eol=crlf" >"$repo/.gitattributes"
git -C "$repo" add .gitattributes
git -C "$repo" commit -q -m "Markdown with CRLF"
rm "$repo"/*.md
git -C "$repo" checkout -q -- '*.md'
grep -q $'\r' "$repo/README.md" || fail "eol=crlf: README.md was not checked out with CRLF"
is "a committed eol=crlf attribute" "$repo" "$base+1.g$(hash)"
git -C "$repo" reset -q --hard HEAD~1
rm "$repo"/*.md
git -C "$repo" checkout -q -- '*.md'

# A closed terminal (HUP to its process group), Ctrl-C or TERM while the version
# is worked out leaves nothing of it in TMPDIR: each comes while it is held in
# mktemp, its scratch folder made, or in git.
mkdir "$scratch/tmp" "$scratch/held"
for held in mktemp git; do
    printf '#!/bin/sh\n[ %s != mktemp ] || %s "$@"\ntouch "%s"\nexec sleep 60\n' \
        "$held" "$(command -v mktemp)" "$scratch/is-held" >"$scratch/held/$held"
    chmod +x "$scratch/held/$held"
    for signal in HUP INT TERM; do
        rm -f "$scratch/is-held"
        TMPDIR=$scratch/tmp PATH=$scratch/held:$PATH setsid env --default-signal=INT \
            "$repo/release-tools/version" -C "$repo" >/dev/null 2>&1 &
        while [ ! -e "$scratch/is-held" ] && kill -0 $! 2>/dev/null; do sleep 0.01; done
        kill -"$signal" -- -$!
        wait $! && fail "SIG$signal in $held: the version went on"
        [ -z "$(ls -A "$scratch/tmp")" ] || fail "SIG$signal in $held left $(ls -A "$scratch/tmp") in TMPDIR"
    done
    rm "$scratch/held/$held"
done

# The number as committed: the next one set in the work tree, not yet committed,
# leaves the release's commit the release's, changed.
sed -i "s/^project(blankpbm VERSION $base /project(blankpbm VERSION 9.9.9 /" "$repo/CMakeLists.txt"
is "the release's commit with the next number not committed" "$repo" "$base+0.g$release_hash.dirty"
git -C "$repo" checkout -q CMakeLists.txt

# A graft file would give a commit after the release the release's parent, and
# make it the release: grafts are not read, and git's hint of them is not heard.
git -C "$repo" commit -q --allow-empty -m "after the release, grafted"
echo "$(git -C "$repo" rev-parse HEAD) $(git -C "$repo" rev-parse HEAD~2)" >"$repo/.git/info/grafts"
said=$(version_of "$repo" 2>&1)
[ "$said" = "$base+1.g$(hash)" ] || fail "a graft onto the release's parent: $said"
rm "$repo/.git/info/grafts"

# Where git cannot place the commit, the build says why: a work tree that git
# places elsewhere (core.worktree), a --shared clone whose source is gone, a
# checkout at a path holding a newline, and a git on the PATH that prints more
# than it is asked for.
cp -a "$repo" "$scratch/moved"
git -C "$scratch/moved" config core.worktree "$scratch"
cp -a "$repo" "$scratch/new"$'\n'"line"
cp -a "$repo" "$scratch/source"
git clone -q --shared "$scratch/source" "$scratch/shared"
rm -rf "$scratch/source"
mkdir "$scratch/bin"
printf '#!/bin/sh\necho "a wrapper says hello"\nexec /usr/bin/git "$@"\n' >"$scratch/bin/git"
chmod +x "$scratch/bin/git"
while IFS='|' read -r what folder path; do
    said=$(PATH=$path version_of "$folder" 2>&1 >/dev/null)
    got=$(PATH=$path version_of "$folder" 2>/dev/null)
    [[ $got == "$base+unknown"* ]] && grep -q "^version: blankpbm is built as version $got: ." <<<"$said" ||
        fail "$what: $got: $said"
done <<TABLE
core.worktree set elsewhere|$scratch/moved|$PATH
a --shared clone whose source is gone|$scratch/shared|$PATH
a git that prints a line of its own|$repo|$scratch/bin:$PATH
TABLE
said=$(version_of "$scratch/new"$'\n'"line" 2>&1)
[[ $said == "$base+unknown"$'\n'"version: blankpbm is built as version $base+unknown: the path of "*" holds a newline, "* ]] ||
    fail "a checkout at a path holding a newline: $said"
echo "before $before, released $base, after $after; exports $base+unknown; each change seen; cannot tell said why"
