# shellcheck shell=bash
# Sourced by the tests of the version, the source tarball and the release. They
# work in a git repository of their own, made from the project's files as they
# stand in SOURCE_DIR, never in the repository around it: that may be a
# packager's, into which the source tarball was imported, or a shallow clone, and
# the user's git settings and GIT_* variables are theirs, not the test's.
#
#   scratch_repo SOURCE_DIR REPO    REPO: a new folder; one commit of the files
#                                   (exit 77, skipped, when SOURCE_DIR is neither
#                                   a checkout nor an unpacked source tarball, or
#                                   exit 1 with BLANKPBM_NO_SKIP=1)
#   project_number REPO             the release number its project() names
#   news_before_release REPO        that commit's news made as it was before the
#                                   release of its number: "## Unreleased". A
#                                   history of one commit that already dates the
#                                   release cannot tell its version (+unknown)

# Only the test's own git: no GIT_* of the caller's, no settings but these.
while read -r variable; do unset "$variable"; done < <(env | sed -n 's/^\(GIT_[A-Z_]*\)=.*/\1/p')
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
export GIT_AUTHOR_NAME=test GIT_AUTHOR_EMAIL=test@example.org
export GIT_COMMITTER_NAME=test GIT_COMMITTER_EMAIL=test@example.org

scratch_repo() {
    local source=$1 repo=$2 files
    if [ -f "$source/.tarball-manifest" ]; then
        # An unpacked source tarball, in a packager's git or none: its listing
        # holds the project's files, and those the tarball made for itself.
        # shellcheck source=../release-tools/tarball.sh
        . "$source/release-tools/tarball.sh"
        files=$(awk '$1 == "l" { sub(/ -> .*/, "") } $1 ~ /^[fl]$/ { print substr($0, 7) }' \
            "$source/.tarball-listing" | grep -vxF -f <(printf '%s\n' "${tarball_adds[@]}"))
    elif [ "$(git -C "$source" rev-parse --show-toplevel 2>/dev/null)" = "$(cd "$source" && pwd -P)" ]; then
        # A checkout: the tracked files as they are in the work tree, so that a
        # change not yet committed is what is tested.
        files=$(git -C "$source" -c core.quotepath=off ls-files --deduplicate |
            while IFS= read -r file; do [ -e "$source/$file" ] && printf '%s\n' "$file"; done)
    else
        # Another user's checkout, say, which git refuses to read: a reason of
        # this machine, which skips the test unless CI lets nothing skip.
        echo "$source is neither a git checkout nor an unpacked source tarball;" \
            "git says: $(git -C "$source" rev-parse --show-toplevel 2>&1 || true)"
        if [ "${BLANKPBM_NO_SKIP:-}" = 1 ]; then
            echo "BLANKPBM_NO_SKIP=1 lets no test skip for what this machine lacks"
            exit 1
        fi
        echo "skipped"
        exit 77
    fi
    mkdir -p "$repo"
    (cd "$source" && tar -cf - --verbatim-files-from -T - <<<"$files") | tar -xf - -C "$repo"
    git -C "$repo" init -q -b main
    git -C "$repo" add -A
    git -C "$repo" commit -q -m "the project's files"
}

project_number() {
    sed -n 's/^project(blankpbm VERSION \([^ ]*\) .*/\1/p' "$1/CMakeLists.txt"
}

# A test of what comes before a release starts there, whether the project's own
# news has dated its number yet or not.
news_before_release() {
    local repo=$1 base
    base=$(project_number "$repo")
    # Where the news dates the release, news opened since goes, and the
    # release's becomes Unreleased.
    if grep -q "^## ${base//./\\.} (" "$repo/NEWS.md"; then
        sed -i -e '/^## Unreleased$/,/^## /{/^## /!d;/^## Unreleased$/d}' \
            -e "s/^## ${base//./\\.} (.*)\$/## Unreleased/" "$repo/NEWS.md"
    fi
    git -C "$repo" commit -q --amend -a -m "the project's files, before the release"
}
