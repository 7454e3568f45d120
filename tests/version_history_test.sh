#!/bin/bash
# The version over random histories: commits, branches merged back, releases
# (the news dated, at times first with no day, or while resolving a merge,
# tagged or not), the release reverted and the revert reverted, the heading
# edited and restored, NEWS.md renamed and back, the release cherry-picked onto
# a branch forked before it and merged back, stray tags put before the news is
# dated, news reopened and the number raised. In every history:
#   - each commit sorts above each of its parents, for dpkg and for rpm, but one
#     whose history holds two releases of its number, neither before the other
#     (a pick merged back), which cannot be placed;
#   - no commit but one is plain N for each number N;
#   - a clone without tags gives each commit the version the whole repository
#     gives it; a shallow clone of a random depth gives it that version, or says
#     it cannot place it (<number>+unknown.g<hash>) where its history is cut,
#     never another.
# The histories are drawn from a fixed seed, so that a failure comes again.
#
# Usage: version_history_test.sh SOURCE_DIR [SEED]
set -euo pipefail
version_program=$1/release-tools/version
seed=${2:-25} # a seed whose histories hold every kind of step
# shellcheck source=scratch_repo.sh # the test's own git, none of the user's
. "$(dirname "$0")/scratch_repo.sh"
# shellcheck source=common.sh # the scratch folder and fail come from here
. "$(dirname "$0")/common.sh"
# shellcheck source=history.sh # a history written as one fast-import stream
. "$(dirname "$0")/history.sh"
RANDOM=$seed
histories=5

version_of() { # repository, commit
    git -C "$1" -c advice.detachedHead=false checkout -q --detach "$2"
    "$version_program" -C "$1" 2>/dev/null
}

# A history of random steps, in a new repository, written as one stream
# (tests/history.sh).
history() { # repository
    local repo=$1 base=1.0.0 phase=open step i last="" release="" from
    history_new "$repo"
    put CMakeLists.txt "project(blankpbm VERSION $base LANGUAGES CXX)"$'\n'
    put NEWS.md $'# news\n\n## Unreleased\n\n- Started.\n'
    put work ""
    commit root
    for ((i = 0; i < 12; i++)); do
        step=$((RANDOM % 11))
        if [ $step -le 1 ]; then # a commit
            put work "$(history_bytes work)$i"$'\n'
            commit "work $i"
            last=work
        elif [ $step -eq 2 ]; then # a branch from a little earlier, merged back
            from=main
            [ $((RANDOM % 2)) -eq 0 ] || from=$(first_parent main)
            branch "topic$i" "${from:-main}"
            put "topic$i" "$i"$'\n'
            commit "topic $i"
            switch main
            merge "topic$i"
            if [ $phase = open ] && [ $((RANDOM % 3)) -eq 0 ]; then # dated while merging
                edit NEWS.md "s/^## Unreleased\$/## $base (2026-12-20)/"
                commit "merge $i, release $base" "topic$i"
                phase=released release="merge $i, release $base"
                merged=$((merged + 1))
            else
                commit "merge $i" "topic$i"
            fi
            last=merge
        elif [ $step -eq 3 ] && [ $phase = open ]; then # the release: the news dated
            if [ $((RANDOM % 2)) -eq 0 ]; then # first with no day, which dates nothing
                edit NEWS.md "s/^## Unreleased\$/## $base (soon)/"
                commit "$base soon"
                undated=$((undated + 1))
            fi
            edit NEWS.md "s/^## \(Unreleased\|$base (soon)\)\$/## $base (2026-12-20)/"
            commit "release $base"
            # A tag, now or never: it decides nothing.
            [ $((RANDOM % 2)) -eq 0 ] || tag "v$base"
            phase=released release="release $base" last=release
            if [ $((RANDOM % 3)) -eq 0 ]; then # reverted at once, and the revert too at times
                revert
                commit "revert $i"
                reverted=$((reverted + 1)) last=revert
                [ $((RANDOM % 2)) -eq 0 ] || { revert && commit "revert of the revert $i" &&
                    reverted=$((reverted + 1)); }
            fi
        elif [ $step -eq 4 ] && [ $phase = released ]; then # news reopened
            edit NEWS.md "s/^## $base (/## Unreleased\n\n- Next.\n\n&/"
            commit "news after $base"
            phase=reopened last=news
        elif [ $step -eq 5 ] && [ $phase != open ]; then # the next number
            base=1.0.$((${base##*.} + 1))
            edit CMakeLists.txt "s/VERSION [0-9.]*/VERSION $base/"
            [ $phase = reopened ] || edit NEWS.md "0,/^## /s//## Unreleased\n\n- Next.\n\n## /"
            commit "now $base"
            phase=open release="" last=number
        elif [ $step -eq 6 ] && [ $phase = open ]; then # a stray tag, before the news is dated
            tag "v$base"
            early=$((early + 1))
        elif [ $step -eq 7 ] && { [ "$last" = release ] || [ "$last" = revert ]; }; then
            # the release reverted, or the revert
            revert
            commit "revert $i"
            last=revert reverted=$((reverted + 1))
        elif [ $step -eq 8 ]; then # the heading edited and restored
            edit NEWS.md '0,/^## /s/^## .*/& (edited)/'
            commit "heading edited $i"
            edit NEWS.md '0,/^## /s/ (edited)$//'
            commit "heading restored $i"
            last=news
        elif [ $step -eq 9 ]; then # NEWS.md renamed and back
            move NEWS.md CHANGES.md
            commit "renamed $i"
            move CHANGES.md NEWS.md
            commit "renamed back $i"
            last=news
        elif [ $step -eq 10 ] && [ -n "$release" ] && [[ ${history_parents[$(history_mark "$release")]} != *" "* ]]; then
            # the release cherry-picked onto a branch forked just before it, merged back
            branch "picked$i" "$(first_parent "$release")"
            put "picked$i" "$i"$'\n'
            commit "before the pick $i"
            if pick "$release"; then
                commit "picked $i"
                switch main
                if merge "picked$i"; then
                    commit "merge picked $i" "picked$i"
                    picked=$((picked + 1))
                fi
            fi
            switch main
            last=merge
        fi
    done
    history_end
}

checked=0 unplaced=0 twice=0 early=0 undated=0 merged=0 reverted=0 picked=0
# All histories first, so that the checks' draws do not change them.
for ((h = 0; h < histories; h++)); do history "$scratch/history$h"; done
for ((h = 0; h < histories; h++)); do
    repo=$scratch/history$h
    commits=$(git -C "$repo" rev-list --all)
    declare -A version=()
    for commit in $commits; do version[$commit]=$(version_of "$repo" "$commit"); done
    git -C "$repo" checkout -q main
    for commit in $commits; do
        # Only a history that holds two releases of a number, neither before the
        # other (a release picked onto another branch, merged back), cannot tell.
        if [[ ${version[$commit]} == *+unknown* ]]; then
            [ -n "$(git -C "$repo" rev-list --grep '^merge picked' "$commit" --)" ] ||
                fail "seed $seed, history $h: ${commit:0:7} is ${version[$commit]}, with one release in its history"
            twice=$((twice + 1))
            continue
        fi
        for parent in $(git -C "$repo" rev-list --no-walk --parents "$commit" | cut -s -d' ' -f2-); do
            sorts_below "${version[$parent]}" "${version[$commit]}" dpkg rpm ||
                fail "seed $seed, history $h: ${version[$commit]} does not sort above its parent's ${version[$parent]}"
        done
        # A plain N only where N was dated first: never after another (a pick of
        # the release onto a branch that lacks it is that branch's own).
        [[ ${version[$commit]} != *[~+]* ]] || continue
        for other in $(git -C "$repo" rev-list "$commit^@" --); do
            [ "${version[$other]}" != "${version[$commit]}" ] ||
                fail "seed $seed, history $h: ${commit:0:7} and ${other:0:7} before it are both ${version[$commit]}"
        done
    done
    git clone -q --no-tags "file://$repo" "$scratch/tagless$h"
    for commit in $commits; do
        clones=("$scratch/tagless$h")
        if [ $((RANDOM % 4)) -eq 0 ]; then # from one commit deep to past the root
            depth=$((1 + RANDOM % ($(git -C "$repo" rev-list --count "$commit") + 1)))
            git init -q "$scratch/shallow"
            git -C "$scratch/shallow" fetch -q --depth "$depth" --no-tags "file://$repo" "$commit"
            clones+=("$scratch/shallow")
        fi
        for clone in "${clones[@]}"; do
            got=$(version_of "$clone" "$commit")
            checked=$((checked + 1))
            if [ "$got" != "${version[$commit]}" ]; then
                [ "$clone" = "$scratch/shallow" ] && [ -f "$clone/.git/shallow" ] &&
                    [ "$got" = "${version[$commit]%%[~+]*}+unknown.g${commit:0:7}" ] ||
                    fail "seed $seed, history $h: $(basename "$clone") ${depth:-} says $got for ${version[$commit]}"
                unplaced=$((unplaced + 1))
            fi
        done
        rm -rf "$scratch/shallow"
    done
    unset version
done
echo "seed $seed: $histories histories, $early tags put early, $undated releases first dated with no day," \
    "$merged dated in a merge, $reverted reverts, $picked picked onto a branch; $checked checkouts in" \
    "clones, $unplaced of them not placed (shallow), none placed otherwise; $twice commits with two" \
    "releases in their history, not placed"
