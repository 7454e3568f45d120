#!/bin/bash
# The version over the histories real projects have, each made in a repository
# of its own (a project() line and NEWS.md): a release reverted and the revert
# reverted; the heading edited (a blank typed, "(soon)") and restored; NEWS.md
# renamed and back; the day changed; a release made on a branch and merged; a
# branch forked before the release and merged after it; a merge that dates the
# heading; the release commit cherry-picked onto an older branch, merged back;
# an unrelated history with a release of its own merged in; a snapshot committed
# without its history; a dated heading in a fenced example, one in an HTML
# comment and one below Unreleased; news with CRLF line ends; NEWS.md a symlink
# to dated news; the next number dated before project() names it. In each:
#   - the commits named get the versions written beside them: the release alone
#     is plain, every commit after it +K, none below it;
#   - every commit sorts above each of its parents, for dpkg and for rpm (but
#     where one cannot be placed);
#   - a clone without tags, a blobless and a treeless one, and a worktree of a
#     mirror give each named commit the same version; shallow clones of the tip
#     and of the release, at every depth up to past the root, give it or
#     +unknown.g<hash>, and the whole history gives it;
# and then:
#   - the histories made by a user who signs every commit and whose git shows
#     signatures, speaks UTF-16 and converts NEWS.md for diffs, read under those
#     settings, give the same;
#   - news dated but not committed is no release, and the release with its news
#     edited back in the work tree is still the release's commit, changed;
#   - a day dates a release for the version exactly when the changelog takes it.
#
# Usage: version_histories_test.sh SOURCE_DIR
set -euo pipefail
source=$1
# shellcheck source=scratch_repo.sh # the test's own git, none of the user's
. "$(dirname "$0")/scratch_repo.sh"
# shellcheck source=common.sh # the scratch folder and fail come from here
. "$(dirname "$0")/common.sh"
# shellcheck source=history.sh # a history written as one fast-import stream
. "$(dirname "$0")/history.sh"
# release-tools/version reads the user's git settings, as a build does; here they are those of a home of the test's own.
unset GIT_CONFIG_GLOBAL
export HOME=$scratch/home
mkdir "$HOME"

repo=$scratch/repo
g() { git -C "$repo" "$@"; }
# A new history: one commit, whose project() names 1.0.0 and whose news is
# Unreleased (or, for a snapshot, already dated). Each history is written as one
# stream (tests/history.sh), and made by made.
start() { # news heading
    rm -rf "$repo"
    history_new "$repo"
    put CMakeLists.txt $'project(blankpbm VERSION 1.0.0 LANGUAGES CXX)\n'
    put NEWS.md $'# news\n\n## '"${1:-Unreleased}"$'\n\n- Started.\n'
    commit root
}
work() { # name
    put "$1.txt" "$1"$'\n'
    commit "$1"
}
news() { # name, sed script: NEWS.md edited so
    edit NEWS.md "$2"
    commit "$1"
}
made() {
    history_end
    g config uploadpack.allowFilter true
    g config uploadpack.allowAnySHA1InWant true
}
dated='s/^## Unreleased$/## 1.0.0 (2026-12-20)/'

version_of() { # folder
    "$source/release-tools/version" -C "$1" 2>/dev/null || echo "no version (release-tools/version failed)"
}
checkout() { # folder, commit
    git -C "$1" -c advice.detachedHead=false checkout -q --detach "$2"
}
hash_of() { # name
    echo "${at[$1]:0:7}"
}
# The named commits' versions, each as written: 1.0.0, 1.0.0+2 or 1.0.0~3 (the
# hash added), or unknown (1.0.0+unknown.g<hash>).
expect() { # name=version...
    local pair name want got
    for pair; do
        name=${pair%%=*} want=${pair#*=}
        case $want in
        unknown) want=1.0.0+unknown.g$(hash_of "$name") ;;
        *[~+]*) want=$want.g$(hash_of "$name") ;;
        esac
        checkout "$repo" "${at[$name]}"
        got=$(version_of "$repo")
        [ "$got" = "$want" ] || fail "$history: $name is $got, not $want"
    done
    checkout "$repo" main
}

# What holds of every history: its commits in order (but two that cannot be
# placed), plain only where named (the release, or none), the same in every
# kind of clone.
holds() { # names of the commits that are plain 1.0.0...
    local -A version=()
    local commit parent name clone depth got plain=()
    for commit in $(g rev-list --all); do
        checkout "$repo" "$commit"
        version[$commit]=$(version_of "$repo")
        [ "${version[$commit]}" != 1.0.0 ] || plain+=("$commit")
    done
    checkout "$repo" main
    for commit in "${!version[@]}"; do
        for parent in $(g rev-list --no-walk --parents "$commit" | cut -s -d' ' -f2-); do
            [[ "${version[$parent]} ${version[$commit]}" != *+unknown* ]] || continue # no order
            sorts_below "${version[$parent]}" "${version[$commit]}" dpkg rpm ||
                fail "$history: ${version[$commit]} does not sort above its parent's ${version[$parent]}"
        done
    done
    [ "$(printf '%s\n' "${plain[@]}" | sort)" = "$(for name; do echo "${at[$name]}"; done | sort)" ] ||
        fail "$history: plain 1.0.0 are ${plain[*]:-none}, not $*"

    git clone -q --no-tags "file://$repo" "$repo.tagless"
    git clone -q --no-checkout --filter=blob:none "file://$repo" "$repo.blobless"
    git clone -q --no-checkout --filter=tree:0 "file://$repo" "$repo.treeless"
    git clone -q --mirror "$repo" "$repo.mirror"
    git -C "$repo.mirror" worktree add -q --detach "$repo.worktree" main
    for name in "${!at[@]}"; do
        commit=${at[$name]}
        for clone in tagless blobless treeless worktree; do
            checkout "$repo.$clone" "$commit"
            got=$(version_of "$repo.$clone")
            [ "$got" = "${version[$commit]}" ] ||
                fail "$history: $name is $got in a $clone clone, ${version[$commit]} in the whole"
        done
    done
    rm -rf "$repo".{tagless,blobless,treeless,mirror,worktree}

    # Shallow, from one commit deep to past the root: one clone, deepened a
    # commit at a time.
    for commit in $(g rev-parse main) ${1:+"${at[$1]}"}; do
        git init -q "$repo.shallow"
        for ((depth = 1; depth <= $(g rev-list --count "$commit") + 1; depth++)); do
            git -C "$repo.shallow" fetch -q --depth "$depth" --no-tags "file://$repo" "$commit"
            [ $depth -gt 1 ] || checkout "$repo.shallow" "$commit"
            got=$(version_of "$repo.shallow")
            [ "$got" = "${version[$commit]}" ] || {
                [ "$got" = "${version[$commit]%%[~+]*}+unknown.g${commit:0:7}" ] &&
                    [ -f "$repo.shallow/.git/shallow" ]
            } || fail "$history: ${version[$commit]} is $got in a clone $depth deep"
        done
        rm -rf "$repo.shallow"
    done
}

# Each history's checks in every clone (holds, which takes the longest) run on a
# copy of it, beside the making of the next history, two at a time.
checks=() # each check's process and its messages
holds_beside() { # names of the commits that are plain 1.0.0...
    local copy=$scratch/history.${#checks[@]}
    cp -a "$repo" "$copy"
    while [ "$(jobs -rp | wc -l)" -ge 2 ]; do sleep 0.1; done
    (repo=$copy && holds "$@") >"$copy.log" 2>&1 &
    checks+=("$! $copy.log")
}
checked() { # every check begun has passed
    local check
    for check in "${checks[@]}"; do
        wait "${check%% *}" || fail "$(cat "${check#* }")"
    done
    checks=()
}

history="a release reverted, and the revert reverted"
revert_of_revert() {
    start
    work w1
    news release "$dated"
    revert
    commit revert
    revert
    commit "revert of the revert"
    work w2
    made
}
revert_of_revert_versions() {
    expect root=1.0.0~1 w1=1.0.0~2 release=1.0.0 revert=1.0.0+1 "revert of the revert=1.0.0+2" w2=1.0.0+3
}
revert_of_revert
revert_of_revert_versions
holds_beside release

history="the heading edited and restored"
start
news release "$dated"
news "a blank typed" 's/^## 1.0.0 (2026-12-20)$/& /'
news "the blank removed" 's/ $//'
news soon 's/(2026-12-20)/(soon)/'
news "soon undone" 's/(soon)/(2026-12-20)/'
news "day changed" 's/2026-12-20/2026-12-21/'
news reopened 's/^## 1.0.0 (/## Unreleased\n\n- Next.\n\n&/'
made
expect release=1.0.0 "a blank typed=1.0.0+1" "the blank removed=1.0.0+2" soon=1.0.0+3 \
    "soon undone=1.0.0+4" "day changed=1.0.0+5" reopened=1.0.0+6
holds_beside release

history="NEWS.md renamed and back"
start
news release "$dated"
move NEWS.md CHANGES.md
commit renamed
move CHANGES.md NEWS.md
commit back
made
expect release=1.0.0 renamed=1.0.0+1 back=1.0.0+2
holds_beside release

history="a release made on a branch and merged"
start
work w1
branch release
news release "$dated"
switch main
work w2
merge release
commit merged release
made
expect w2=1.0.0~3 release=1.0.0 merged=1.0.0+2
holds_beside release

history="a branch forked before the release, merged after it"
start
branch feature
work f1
work f2
switch main
work w1
news release "$dated"
work w2
merge feature
commit merged feature
made
expect f2=1.0.0~3 release=1.0.0 merged=1.0.0+4
holds_beside release

history="a merge that dates the heading"
start
work w1
branch topic
work t1
switch main
news more 's/^- Started\.$/- Started.\n- More./'
merge topic
edit NEWS.md "$dated"
commit merged topic
work w2
made
expect t1=1.0.0~3 more=1.0.0~3 merged=1.0.0 w2=1.0.0+1
holds_beside merged

# The pick dates 1.0.0 in a history that holds no other release: it is that
# branch's release. Where both meet, the older counts.
history="the release commit cherry-picked onto an older branch, merged back"
start
branch maintenance
work m1
switch main
work w1
news release "$dated"
switch maintenance
pick release
commit picked
switch main
work w2
merge maintenance
commit merged maintenance
made
# Where both meet, the history holds two releases of 1.0.0, neither in the
# other's history: which one was released it cannot tell.
expect release=1.0.0 picked=1.0.0 w2=1.0.0+1 merged=unknown
holds_beside release picked

history="an unrelated history with a release of its own, merged in"
start
work w1
work w2
news release "$dated"
work w3
orphan other
put CMakeLists.txt $'project(blankpbm VERSION 1.0.0 LANGUAGES CXX)\n'
put NEWS.md $'# news\n\n## 1.0.0 (2026-11-01)\n\n- Elsewhere.\n'
commit "another project's root"
work o1
switch main
commit merged other # its own files kept: git merge -s ours
work w4
made
expect release=1.0.0 w3=1.0.0+1 merged=unknown w4=unknown
holds_beside release

history="a snapshot committed without its history"
start "1.0.0 (2026-12-20)"
work w1
edit CMakeLists.txt 's/VERSION 1.0.0/VERSION 1.0.1/'
commit next
made
expect root=unknown w1=unknown next=1.0.1~3
holds_beside

history="a dated heading in a fenced example, one in an HTML comment, and one below Unreleased"
start
news example 's/^## Unreleased$/```\n## 1.0.0 (2026-12-20)\n```\n\n&/'
news comment 's/^## Unreleased$/<!--\n## 1.0.0 (2026-12-20)\n-->\n&/'
news below 's/^- Started\.$/&\n\n## 1.0.0 (2026-12-15)\n\n- Older./'
news release "$dated"
made
expect example=1.0.0~2 comment=1.0.0~3 below=1.0.0~4 release=1.0.0
holds_beside release

# Committed with CRLF line ends, the news reads as it shows: a fence closed by a
# CRLF line is closed, and the heading after it dates the release.
history="news with CRLF line ends"
start
news example 's/^## Unreleased$/```\n## 1.0.0 (2026-12-20)\n```\n\n&/'
news crlf 's/$/\r/'
news release "s/^## Unreleased\r\$/## 1.0.0 (2026-12-20)\r/"
made
expect example=1.0.0~2 crlf=1.0.0~3 release=1.0.0
holds_beside release

# A symlink is no news: the version reads NEWS.md as committed, and never
# follows a link (the changelog refuses one).
history="NEWS.md a symlink to dated news"
start
move NEWS.md CHANGES.md
edit CHANGES.md "$dated"
link NEWS.md CHANGES.md
commit linked
made
expect linked=1.0.0~2
holds_beside

history="the next number dated before project() names it"
start
news release "$dated"
news reopened 's/^## 1.0.0 (/## Unreleased\n\n- Next.\n\n&/'
news "1.0.1 dated" 's/^## Unreleased$/## 1.0.1 (2027-01-10)/'
edit CMakeLists.txt 's/VERSION 1.0.0/VERSION 1.0.1/'
commit 1.0.1
work w1
made
expect release=1.0.0 reopened=1.0.0+1 "1.0.1 dated=1.0.0+2" 1.0.1=1.0.1
checkout "$repo" "${at[w1]}"
[ "$(version_of "$repo")" = "1.0.1+1.g$(hash_of w1)" ] || fail "$history: w1 is $(version_of "$repo")"
checkout "$repo" main
holds_beside release

# A user who signs every commit, whose git shows signatures in its logs, writes
# them in UTF-16 and converts NEWS.md for its diffs.
checked # the user settings below are read by every git that runs
export GNUPGHOME=$scratch/gnupg
mkdir -m 700 "$GNUPGHOME"
gpg -q --batch --passphrase '' --quick-gen-key "test <test@example.org>" ed25519 sign never 2>/dev/null
cat >"$HOME/.gitconfig" <<SETTINGS
[user]
	signingkey = test@example.org
[commit]
	gpgsign = true
[log]
	showSignature = true
[i18n]
	logOutputEncoding = UTF-16
[core]
	attributesFile = $HOME/attributes
	pager = sed s/^/paged:/
[diff "upper"]
	textconv = tr a-z A-Z <
[color]
	ui = always
SETTINGS
echo "NEWS.md diff=upper" >"$HOME/attributes"
history="a release reverted, and the revert reverted, with the user's settings"
revert_of_revert
# Each commit made again by the user's git, which signs it (commit-tree -S, as
# git commit would); the history is a line.
declare -A signed=()
parent=()
for old in $(g rev-list --reverse main); do
    signed[$old]=$(g commit-tree -S "${parent[@]}" -m "signed" "$old^{tree}")
    parent=(-p "${signed[$old]}")
done
g update-ref refs/heads/main "${parent[1]}"
g checkout -q -f main
for name in "${!at[@]}"; do at[$name]=${signed[${at[$name]}]}; done
g cat-file commit HEAD | grep -q "BEGIN PGP SIGNATURE" || fail "$history: the commits are not signed"
revert_of_revert_versions
holds release
rm "$HOME/.gitconfig" "$HOME/attributes"

# The news as committed, not as the work tree has it.
history="news dated in the work tree"
start
made
sed -i "$dated" "$repo/NEWS.md"
got=$(version_of "$repo")
[ "$got" = "1.0.0~1.g$(hash_of root).dirty" ] || fail "$history: $got"
g commit -q -am release
at[release]=$(g rev-parse HEAD)
sed -i 's/^## 1.0.0 (2026-12-20)$/## Unreleased/' "$repo/NEWS.md"
got=$(version_of "$repo")
[ "$got" = "1.0.0+0.g$(hash_of release).dirty" ] || fail "the release, its news edited back in the work tree: $got"

# What follows the number in a heading: the version's release and the
# changelog's agree on what dates it.
while IFS='|' read -r when takes; do
    history="a heading '## 1.0.0 $when'"
    start
    news release "s/^## Unreleased\$/## 1.0.0 $when/"
    made
    released=no changelog=no
    [ "$(version_of "$repo")" != 1.0.0 ] || released=yes
    echo 1.0.0 >"$scratch/version"
    ! "$source/packaging/news-to-changelog" "$repo/NEWS.md" "$scratch/version" "A <a@example.org>" \
        "$scratch/changelog" 2>/dev/null || changelog=yes
    [ "$released $changelog" = "$takes $takes" ] ||
        fail "$history: the version takes it: $released, the changelog: $changelog; it should: $takes"
done <<'TABLE'
(2026-12-20)|yes
(2026-12-20) |yes
(2026-12-20)	|yes
(2000-02-29)|yes
(2028-02-29)|yes
(2100-02-29)|no
(2027-02-29)|no
(2026-04-31)|no
(2026-13-01)|no
(1970-01-01)|yes
(1969-12-31)|no
(0000-01-01)|no
(9999-12-31)|yes
(soon)|no
(2026-1-5)|no
(2026-12-20) (x)|no
 (2026-12-20)|no
|no
TABLE
echo "every history's commits named as they were made, in every clone and at every depth, whatever the user's settings"
