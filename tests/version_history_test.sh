#!/bin/bash
# The version over random histories: commits, branches merged back, releases
# (the news dated, at times first with no day, tagged or not), stray tags put
# before the news is dated (and moved to the release later, or not), news
# reopened and the number raised. In every history:
#   - each commit sorts above each of its parents, for dpkg and for rpm;
#   - a clone without tags gives each commit the version the whole repository
#     gives it; a shallow clone gives it that version, or says it cannot place
#     it (<number>+unknown.g<hash>), never another.
# The histories are drawn from a fixed seed, so that a failure comes again.
#
# Usage: version_history_test.sh SOURCE_DIR [SEED]
set -euo pipefail
version_cmake=$1/cmake/version.cmake
seed=${2:-2026}
# shellcheck source=scratch_repo.sh # the test's own git, none of the user's
. "$(dirname "$0")/scratch_repo.sh"
# shellcheck source=common.sh # the scratch folder and fail come from here
. "$(dirname "$0")/common.sh"
RANDOM=$seed
histories=5

version_of() { # repository, commit
    git -C "$1" -c advice.detachedHead=false checkout -q --detach "$2"
    cmake -DSOURCE_DIR="$1" -P "$version_cmake"
}
below() { # a b: whether $1 sorts below $2 for dpkg and for rpm
    dpkg --compare-versions "$1" lt "$2" &&
        [ "$(rpm --eval "%{lua:print(rpm.vercmp('$1', '$2'))}")" = -1 ]
}

# A history of random steps, in a new repository.
history() { # repository
    local repo=$1 base=1.0.0 phase=open step i
    git init -q -b main "$repo"
    printf 'project(blankpbm VERSION %s LANGUAGES CXX)\n' "$base" >"$repo/CMakeLists.txt"
    printf '# news\n\n## Unreleased\n\n- Started.\n' >"$repo/NEWS.md"
    git -C "$repo" add -A
    git -C "$repo" commit -q -m root
    for ((i = 0; i < 10; i++)); do
        step=$((RANDOM % 7))
        if [ $step -le 1 ]; then # a commit
            echo "$i" >>"$repo/work"
            git -C "$repo" add work
            git -C "$repo" commit -q -m "work $i"
        elif [ $step -eq 2 ]; then # a branch from a little earlier, merged back
            git -C "$repo" checkout -q -b "topic$i" "HEAD~$((RANDOM % 2))" 2>/dev/null ||
                git -C "$repo" checkout -q -b "topic$i"
            echo "$i" >"$repo/topic$i"
            git -C "$repo" add "topic$i"
            git -C "$repo" commit -q -m "topic $i"
            git -C "$repo" checkout -q main
            git -C "$repo" merge -q --no-ff -m "merge $i" "topic$i"
        elif [ $step -eq 3 ] && [ $phase = open ]; then # the release: the news dated
            if [ $((RANDOM % 2)) -eq 0 ]; then # first with no day, which dates nothing
                sed -i "s/^## Unreleased\$/## $base (soon)/" "$repo/NEWS.md"
                git -C "$repo" commit -q -am "$base soon"
                undated=$((undated + 1))
            fi
            sed -i "s/^## \(Unreleased\|$base (soon)\)\$/## $base (2026-12-20)/" "$repo/NEWS.md"
            git -C "$repo" commit -q -am "release $base"
            # A tag, now or never: it decides nothing.
            [ $((RANDOM % 2)) -eq 0 ] || git -C "$repo" tag -f "v$base" >/dev/null
            phase=released
        elif [ $step -eq 4 ] && [ $phase = released ]; then # news reopened
            sed -i "s/^## $base (/## Unreleased\n\n- Next.\n\n&/" "$repo/NEWS.md"
            git -C "$repo" commit -q -am "news after $base"
            phase=reopened
        elif [ $step -eq 5 ] && [ $phase != open ]; then # the next number
            base=1.0.$((${base##*.} + 1))
            sed -i "s/VERSION [0-9.]*/VERSION $base/" "$repo/CMakeLists.txt"
            [ $phase = reopened ] || sed -i "0,/^## /s//## Unreleased\n\n- Next.\n\n## /" "$repo/NEWS.md"
            git -C "$repo" commit -q -am "now $base"
            phase=open
        elif [ $step -eq 6 ] && [ $phase = open ]; then # a stray tag, before the news is dated
            git -C "$repo" tag -f "v$base" >/dev/null
            early=$((early + 1))
        fi
    done
}

checked=0 unplaced=0 early=0 undated=0
for ((h = 0; h < histories; h++)); do
    repo=$scratch/history$h
    history "$repo"
    commits=$(git -C "$repo" rev-list main)
    declare -A version=()
    for commit in $commits; do version[$commit]=$(version_of "$repo" "$commit"); done
    for commit in $commits; do
        for parent in $(git -C "$repo" rev-list --no-walk --parents "$commit" | cut -s -d' ' -f2-); do
            below "${version[$parent]}" "${version[$commit]}" ||
                fail "seed $seed, history $h: ${version[$commit]} does not sort above its parent's ${version[$parent]}"
        done
    done
    git clone -q --no-tags "file://$repo" "$scratch/tagless$h"
    for commit in $commits; do
        clones=("$scratch/tagless$h")
        if [ $((RANDOM % 4)) -eq 0 ]; then
            git init -q "$scratch/shallow"
            git -C "$scratch/shallow" fetch -q --depth 1 --no-tags "file://$repo" "$commit"
            clones+=("$scratch/shallow")
        fi
        for clone in "${clones[@]}"; do
            got=$(version_of "$clone" "$commit")
            checked=$((checked + 1))
            if [ "$got" != "${version[$commit]}" ]; then
                [ "$clone" = "$scratch/shallow" ] &&
                    [ "$got" = "${version[$commit]%%[~+]*}+unknown.g${commit:0:7}" ] ||
                    fail "seed $seed, history $h: $(basename "$clone") says $got for ${version[$commit]}"
                unplaced=$((unplaced + 1))
            fi
        done
        rm -rf "$scratch/shallow"
    done
    unset version
done
echo "seed $seed: $histories histories, $early tags put early, $undated releases first dated with no day, $checked checkouts in clones, $unplaced of them not placed, none placed otherwise"
