#!/bin/bash
# release-tools/place-files puts the release in its folder in one step:
#   - whole, into folders it makes or onto an empty folder, with the modes the
#     umask gives;
#   - refused before anything is made, by --check too: a file, a symlink (to a
#     folder, to /dev/null, to nowhere), a FIFO, a folder that holds anything, a
#     folder that cannot be made or whose folder above cannot be written, an
#     empty name and a path through '..';
#   - a write or a flush that fails leaves nothing;
#   - held at its first flush, while it works beside TO: an entry that appears
#     at TO, or in it, gets nothing of the release and stays as it was; a folder
#     on the way to TO replaced by a symlink to another file system gets no copy,
#     and the run says where the release went; INT, TERM or HUP leave nothing;
#     SIGKILL leaves the private folder alone, which a second run names.
#
# Usage: place_files_test.sh SOURCE_DIR FAULTS_LIBRARY
set -euo pipefail
place=$1/release-tools/place-files
faults=$2
# shellcheck source=common.sh # the scratch folder and fail come from here
. "$(dirname "$0")/common.sh"

from=$scratch/made
mkdir "$from"
echo "a package" >"$from/blankpbm.deb"
head -c 1048576 /dev/urandom >"$from/blankpbm.tar.gz"
(cd "$from" && sha256sum -- * >SHA256SUMS)

# Every entry under a folder, with its type, mode, size and target, and every
# file's sum.
state() { # folder
    (cd "$1" && find . -printf '%y %m %s %l %p\n' | sort &&
        find . -type f -print0 | sort -z | xargs -0 -r sha256sum)
}
whole() { # folder: a folder (no symlink) that holds exactly the files made
    [ -d "$1" ] && [ ! -L "$1" ] && diff -r "$from" "$1" >/dev/null ||
        fail "$1 does not hold exactly the files made: $(ls -la "$1" 2>&1)"
}
# A folder of the user's own, to place into and around.
fresh() { # folder
    rm -rf "$1"
    mkdir -p "$1"
    echo "the user's own" >"$1/notes.txt"
}
leftover() { # folder: the private folders in it
    find "$1" -maxdepth 1 -name '.blankpbm-release-unfinished.*'
}

# Placed whole, into the folders it makes, with the modes the umask gives.
fresh "$scratch/new"
(umask 027 && "$place" "$from" "$scratch/new/deeper/release")
whole "$scratch/new/deeper/release"
modes=$(cd "$scratch/new" && find deeper -printf '%m %p\n' | sort)
[ "$modes" = "$(printf '%s\n' "750 deeper" "750 deeper/release" "640 deeper/release/SHA256SUMS" \
    "640 deeper/release/blankpbm.deb" "640 deeper/release/blankpbm.tar.gz" | sort)" ] ||
    fail "not the modes umask 027 gives: $modes"
[ "$(ls -A "$scratch/new")" = "$(printf '%s\n' deeper notes.txt)" ] ||
    fail "more than the release was left: $(ls -A "$scratch/new")"
# Onto an empty folder; to a name taken from where it is run.
mkdir "$scratch/new/empty"
"$place" "$from" "$scratch/new/empty"
whole "$scratch/new/empty"
(cd "$scratch/new" && "$place" "$from" relative/)
whole "$scratch/new/relative"

# Refused before anything is made, with a message, by --check and by placing.
refuse() { # what, message, arguments...: refused, and the folder unchanged
    local what=$1 message=$2 before out status
    shift 2
    before=$(state "$scratch/refuse")
    status=0
    out=$(timeout 20 "${as_user[@]}" "$place" "$@" 2>&1) || status=$?
    [ $status -eq 1 ] || fail "$what: status $status, not 1: $out"
    grep -qxE "place-files: $message" <<<"$out" || fail "$what: not the message '$message': $out"
    [ "$(state "$scratch/refuse")" = "$before" ] || fail "$what: the folder changed:
$(diff <(echo "$before") <(state "$scratch/refuse"))"
}
as_user=()
target=$scratch/refuse/target
while IFS='|' read -r entry message; do
    fresh "$scratch/refuse"
    mkdir "$scratch/refuse/outside"
    case $entry in
    file) echo "the user's own" >"$target" ;;
    symlink-to-a-folder) ln -s outside "$target" ;;
    symlink-to-dev-null) ln -s /dev/null "$target" ;;
    dangling-symlink) ln -s nowhere "$target" ;;
    fifo) mkfifo "$target" ;;
    folder-with-a-file) mkdir "$target" && echo "the user's own" >"$target/SHA256SUMS" ;;
    folder-with-a-dotfile) mkdir "$target" && touch "$target/.hidden" ;;
    folder-with-a-folder) mkdir -p "$target/SHA256SUMS" ;;
    below-a-file) echo "the user's own" >"$target" && target=$target/release ;;
    empty-name) target="" ;;
    through-dotdot) target=$scratch/refuse/missing/../target ;;
    esac
    refuse "--check with a $entry" "$message" --check "$target"
    refuse "a $entry" "$message" "$from" "$target"
    target=$scratch/refuse/target
done <<'TABLE'
file|.*/target is not a folder; give a new or an empty folder
symlink-to-a-folder|.*/target is a symlink; give a new or an empty folder
symlink-to-dev-null|.*/target is a symlink; give a new or an empty folder
dangling-symlink|.*/target is a symlink; give a new or an empty folder
fifo|.*/target is not a folder; give a new or an empty folder
folder-with-a-file|.*/target is not empty; give a new or an empty folder, so that nothing in it is lost
folder-with-a-dotfile|.*/target is not empty; .*
folder-with-a-folder|.*/target is not empty; .*
below-a-file|.*/target/release cannot be made: .*/target is not a folder this user may write
empty-name|TO is empty; give the folder to place the release in
through-dotdot|'.*/refuse/missing/\.\./target' goes through '\.\.'; give the folder without it .*
TABLE
# A folder above the target that this user cannot write: as nobody when root,
# who may write anywhere.
fresh "$scratch/refuse"
mkdir "$scratch/refuse/empty"
chmod 755 "$scratch"
chmod -R a+rX "$scratch/refuse" "$from"
if [ "$(id -u)" -eq 0 ]; then
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    chown nobody "$scratch/refuse/empty"
else
    chmod a-w "$scratch/refuse"
fi
refuse "a new folder in one this user cannot write" \
    ".*/refuse/new cannot be made: .*/refuse is not a folder this user may write" \
    "$from" "$scratch/refuse/new"
refuse "an empty folder in one this user cannot write" \
    ".*/refuse, the folder that holds .*/refuse/empty, cannot be written; .*" \
    --check "$scratch/refuse/empty"
as_user=()
chmod -R u+w "$scratch/refuse"

# A write that fails (a full disk, here a file size limit) and a flush to the
# disk that fails leave nothing.
while IFS='|' read -r fault message; do
    fresh "$scratch/fails"
    before=$(state "$scratch/fails")
    status=0
    out=$(ulimit -f "$([ "$fault" = file-size-limit ] && echo 512 || echo unlimited)" &&
        LD_PRELOAD=$faults BLANKPBM_FAULT=$fault "$place" "$from" "$scratch/fails/new/release" 2>&1) ||
        status=$?
    [ $status -eq 1 ] || fail "$fault: status $status, not 1: $out"
    grep -qxE "place-files: $message; nothing of this run is left beside or in .*/fails/new/release" \
        <<<"$out" || fail "$fault: no clear message: $out"
    [ "$(state "$scratch/fails")" = "$before" ] || fail "$fault: left $(find "$scratch/fails")"
done <<'TABLE'
file-size-limit|could not write the release beside .*/fails/new/release: File too large
fsync-fails|could not write the release beside .*/fails/new/release: Input/output error
TABLE

# Held at its first flush, while the release is in its private folder: what is
# done then, and the run's end. Its status; what it said in $scratch/said.
held() { # target, what to do meanwhile
    local status=0 pid mark=$scratch/held
    rm -f "$mark"
    # (A command run in the background ignores SIGINT unless told otherwise.)
    LD_PRELOAD=$faults BLANKPBM_FAULT=fsync-pauses BLANKPBM_PAUSED=$mark env --default-signal=INT \
        "$place" "$from" "$1" 2>"$scratch/said" &
    pid=$!
    while [ ! -e "$mark" ] && kill -0 $pid 2>/dev/null; do sleep 0.01; done
    [ -e "$mark" ] || fail "the run ended before its first flush: $(cat "$scratch/said")"
    eval "$2"
    while kill -0 $pid 2>/dev/null; do rm -f "$mark" && sleep 0.01; done # each flush let go
    wait $pid || status=$?
    return $status
}
# An entry that appears at TO, or in it, is theirs: refused, and left as it is.
# The folder above TO is left holding only what it held and their entry.
while IFS='|' read -r what before meanwhile check message; do
    fresh "$scratch/race"
    mkdir "$scratch/race/outside"
    to=$scratch/race/release
    eval "$before"
    status=0
    held "$to" "$meanwhile" || status=$?
    [ $status -eq 1 ] && grep -qxE "place-files: $message; nothing of this run is left beside or in $to" \
        "$scratch/said" || fail "$what: status $status: $(cat "$scratch/said")"
    eval "$check" || fail "$what: their entry changed: $(ls -la "$to")"
    [ -z "$(ls -A "$scratch/race/outside")" ] && [ -z "$(leftover "$scratch/race")" ] ||
        fail "$what: the run left $(ls -A "$scratch/race" "$scratch/race/outside")"
done <<'TABLE'
an empty folder at an absent TO|:|mkdir "$to"|[ -z "$(ls -A "$to")" ]|.*/race/release appeared while the release was made, made by someone else; it is left as it is
a symlink at an absent TO|:|ln -s outside "$to"|[ "$(readlink "$to")" = outside ]|.*/race/release is a symlink; give a new or an empty folder
a file in an empty TO|mkdir "$to"|echo theirs >"$to/SHA256SUMS"|[ "$(cat "$to/SHA256SUMS")" = theirs ]|.*/race/release is not empty; .*
a symlink in place of an empty TO|mkdir "$to"|rmdir "$to" && ln -s outside "$to"|[ "$(readlink "$to")" = outside ]|.*/race/release is a symlink; give a new or an empty folder
TABLE

# The folder that holds TO moved away, and a symlink to a folder on another file
# system put in its place: the release goes by one rename into the folder the
# run works in, wherever that is now, never through the symlink by a copy.
elsewhere=$(mktemp -d /dev/shm/place-files-test.XXXXXX)
fresh "$scratch/moved"
status=0
held "$scratch/moved/release" 'mv "$scratch/moved" "$scratch/moved.away" && ln -s "$elsewhere" "$scratch/moved"' ||
    status=$?
[ "$(stat -c %d "$elsewhere")" != "$(stat -c %d "$scratch")" ] || echo "(/dev/shm is on the scratch folder's file system here)"
[ -z "$(ls -A "$elsewhere")" ] || fail "the release went through the symlink: $(ls -A "$elsewhere")"
rm -rf "$elsewhere"
whole "$scratch/moved.away/release"
[ $status -eq 1 ] && grep -qxF "place-files: the release was placed whole in $scratch/moved.away/release, but $scratch/moved/release leads elsewhere now: a folder on the way was moved or replaced while the run went on" \
    "$scratch/said" || fail "the folder above replaced: status $status: $(cat "$scratch/said")"
[ -z "$(leftover "$scratch/moved.away")" ] || fail "the folder above replaced: a private folder is left"

# INT, TERM or HUP while it works: nothing of the run is left.
for signal in INT TERM HUP; do
    fresh "$scratch/signal"
    before=$(state "$scratch/signal")
    status=0
    held "$scratch/signal/new/release" "kill -$signal \$pid" || status=$?
    [ $status -eq 1 ] && grep -qxF "place-files: stopped by SIG$signal; nothing of this run is left beside or in $scratch/signal/new/release" \
        "$scratch/said" || fail "SIG$signal: status $status: $(cat "$scratch/said")"
    [ "$(state "$scratch/signal")" = "$before" ] || fail "SIG$signal: left $(ls -A "$scratch/signal")"
done

# SIGKILL leaves the private folder beside TO and nothing in it; the next run
# names that folder, and places the release whole.
fresh "$scratch/killed"
held "$scratch/killed/release" 'kill -KILL $pid' && fail "SIGKILL: the run was not killed"
left=$(leftover "$scratch/killed")
[ -n "$left" ] && [ ! -e "$scratch/killed/release" ] || fail "SIGKILL: left $(ls -A "$scratch/killed")"
"$place" "$from" "$scratch/killed/release" 2>"$scratch/said" || fail "after SIGKILL: $(cat "$scratch/said")"
grep -qxF "place-files: $left was left by a run that was killed; it is no part of any release: remove it with rm -r" \
    "$scratch/said" || fail "after SIGKILL, the second run did not name $left: $(cat "$scratch/said")"
whole "$scratch/killed/release"
echo "placed whole, with the umask's modes; refused what it must; left nothing after a failure," \
    "an entry that appeared, or a signal; never copied through a folder replaced; named what SIGKILL left"
