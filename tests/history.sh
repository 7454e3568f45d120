# shellcheck shell=bash
# Sourced by the version's tests: a git history written as one git fast-import
# stream, from steps a test names as a user makes them, so that a history of
# dozens of commits costs one git process, not one a command. Merges, picks and
# reverts are made file by file, as git makes them (git merge-file where both
# sides changed a file); a commit's time is its place in the stream.
#
#   history_new REPO          a new history for a new repository, on branch main
#   put PATH TEXT             a file's bytes (TEXT as it is)
#   edit PATH SED_SCRIPT      a file edited by sed
#   link PATH TARGET          a symlink
#   move FROM TO              a file moved
#   commit NAME [MERGED...]   a commit of the files as they stand, merging the
#                             commits or branches named; NAME names it after
#   branch NAME [AT]          a branch made at a commit or branch (here when
#                             not given), and taken
#   switch BRANCH             a branch taken, with its files
#   orphan BRANCH             a branch with no commit yet and no files
#   merge OTHER               the files merged with another commit or branch's;
#                             status 1 where they conflict (nothing changed)
#   pick NAME                 the change a commit made, made here; status 1 as merge
#   revert                    the change the last commit made, taken back
#   tag TAG [AT]              a tag on a commit
#   history_end               the stream imported, main checked out, and
#                             at[NAME] set to each named commit's hash
export LC_ALL=C # a byte a character: data lengths

history_new() { # repository
    history_repo=$1 history_stream=$1.stream history_marks=0 history_branch=main
    declare -gA history_files=() history_snapshot=() history_head=() history_parents=() history_named=()
    declare -gA history_blob=()
    declare -gA at=()
    : >"$history_stream"
}
# A file's bytes as a blob of the stream; sets the file.
history_set() { # path, mode, bytes
    history_marks=$((history_marks + 1))
    printf 'blob\nmark :%d\ndata %d\n%s\n' $history_marks ${#3} "$3" >>"$history_stream"
    history_blob[$history_marks]=$3
    history_files[$1]="$2 $history_marks"
}
put() { history_set "$1" 100644 "$2"; }
link() { history_set "$1" 120000 "$2"; }
history_bytes() { # path: its bytes
    printf '%s' "${history_blob[${history_files[$1]#* }]}"
}
edit() { # path, sed script
    local text
    text=$(history_bytes "$1" | sed "$2" && echo x)
    history_set "$1" "${history_files[$1]% *}" "${text%x}"
}
move() {
    history_files[$2]=${history_files[$1]}
    unset "history_files[$1]"
}

# A commit's mark, from its name, a branch's (its head) or its own (:N).
history_mark() {
    case $1 in
    :*) echo "${1#:}" ;;
    *) echo "${history_named[$1]:-${history_head[$1]:-}}" ;;
    esac
}
# The first parent of a commit or a branch's head, as :N (empty for a root).
first_parent() {
    local parents=${history_parents[$(history_mark "$1")]:-}
    [ -z "${parents%% *}" ] || echo ":${parents%% *}"
}
# The files as a commit has them, and back.
history_save() { # mark
    local path saved=""
    for path in "${!history_files[@]}"; do saved+="$path"$'\t'"${history_files[$path]}"$'\n'; done
    history_snapshot[$1]=$saved
}
history_files_of() { # mark: sets history_files
    local path entry
    history_files=()
    while IFS=$'\t' read -r path entry; do
        [ -z "$path" ] || history_files[$path]=$entry
    done <<<"${history_snapshot[$1]:-}"
}

commit() { # name, commits or branches merged...
    local name=$1 mark path from=${history_head[$history_branch]:-} other message
    shift
    history_marks=$((history_marks + 1))
    mark=$history_marks message="$name"
    {
        printf 'commit refs/heads/%s\nmark :%d\n' "$history_branch" $mark
        printf 'committer test <test@example.org> %d +0000\n' $((1700000000 + mark))
        printf 'data %d\n%s\n' ${#message} "$message"
        [ -z "$from" ] || printf 'from :%d\n' "$from"
        for other; do printf 'merge :%d\n' "$(history_mark "$other")"; done
        echo deleteall
        for path in "${!history_files[@]}"; do
            printf 'M %s :%s %s\n' "${history_files[$path]% *}" "${history_files[$path]#* }" "$path"
        done
    } >>"$history_stream"
    history_parents[$mark]="$from"
    for other; do history_parents[$mark]+=" $(history_mark "$other")"; done
    history_head[$history_branch]=$mark
    history_named[$name]=$mark
    history_save $mark
}
branch() { # name, at
    local mark
    mark=$(history_mark "${2:-$history_branch}")
    history_branch=$1
    history_head[$1]=$mark
    history_files_of "$mark"
}
switch() {
    history_branch=$1
    history_files_of "${history_head[$1]}"
}
orphan() {
    history_branch=$1
    history_files=()
}
tag() { # tag, at
    printf 'reset refs/tags/%s\nfrom :%d\n\n' "$1" "$(history_mark "${2:-$history_branch}")" >>"$history_stream"
}

# Every commit in the history of a mark, itself among them, a line each.
history_ancestors() { # mark
    local -a todo=("$1")
    local -A seen=()
    local mark parent
    while [ ${#todo[@]} -gt 0 ]; do
        mark=${todo[-1]}
        unset 'todo[-1]'
        [ -z "${seen[$mark]:-}" ] || continue
        seen[$mark]=1
        echo "$mark"
        for parent in ${history_parents[$mark]:-}; do todo+=("$parent"); done
    done
}
# The files of THEIRS merged into the files here, with BASE's as the base: each
# file changed on one side only takes that side; changed on both, git
# merge-file merges its lines, or the merge conflicts (status 1, nothing changed).
history_merge3() { # base mark, theirs mark
    local -A base=() theirs=() ours=() outcome=()
    local path entry text
    history_files_of "$1" && for path in "${!history_files[@]}"; do base[$path]=${history_files[$path]}; done
    history_files_of "$2" && for path in "${!history_files[@]}"; do theirs[$path]=${history_files[$path]}; done
    history_files_of "${history_head[$history_branch]}"
    for path in "${!history_files[@]}"; do ours[$path]=${history_files[$path]}; done
    for path in $(printf '%s\n' "${!base[@]}" "${!theirs[@]}" "${!ours[@]}" | sort -u); do
        [ "${theirs[$path]:-}" != "${base[$path]:-}" ] || continue # theirs left it: ours stands
        if [ "${ours[$path]:-}" = "${base[$path]:-}" ] || [ "${ours[$path]:-}" = "${theirs[$path]:-}" ]; then
            outcome[$path]=${theirs[$path]:-gone}
            continue
        fi
        # Changed on both sides, differently: its lines merged, where both are files.
        [ -n "${ours[$path]:-}" ] && [ -n "${theirs[$path]:-}" ] && [ -n "${base[$path]:-}" ] || return 1
        printf '%s' "${history_blob[${ours[$path]#* }]}" >"$history_repo.ours"
        printf '%s' "${history_blob[${base[$path]#* }]}" >"$history_repo.base"
        printf '%s' "${history_blob[${theirs[$path]#* }]}" >"$history_repo.theirs"
        text=$(git merge-file -q -p "$history_repo.ours" "$history_repo.base" "$history_repo.theirs" && echo x) ||
            return 1
        outcome[$path]="text ${text%x}"
    done
    for path in "${!outcome[@]}"; do
        entry=${outcome[$path]}
        case $entry in
        gone) unset "history_files[$path]" ;;
        "text "*) put "$path" "${entry#text }" ;;
        *) history_files[$path]=$entry ;;
        esac
    done
}
merge() { # other commit or branch
    local ours theirs base
    ours=$(history_mark "$history_branch") theirs=$(history_mark "$1")
    # The base: the latest commit in the history of both.
    base=$(sort -n <(history_ancestors "$ours") <(history_ancestors "$theirs") | uniq -d | tail -n 1)
    history_merge3 "$base" "$theirs"
}
pick() { # name
    local mark
    mark=$(history_mark "$1")
    history_merge3 "${history_parents[$mark]%% *}" "$mark"
}
revert() {
    local mark=${history_head[$history_branch]}
    history_files_of "${history_parents[$mark]%% *}"
}

history_end() {
    local name mark
    git init -q -b main "$history_repo"
    git -C "$history_repo" fast-import --quiet --export-marks="$history_repo.marks" <"$history_stream"
    declare -A hash=()
    while read -r mark name; do hash[${mark#:}]=$name; done <"$history_repo.marks"
    # shellcheck disable=SC2034 # at is for the test that sources this
    for name in "${!history_named[@]}"; do at[$name]=${hash[${history_named[$name]}]}; done
    git -C "$history_repo" checkout -q -f main
    rm -f "$history_stream" "$history_repo".{marks,ours,base,theirs}
}
