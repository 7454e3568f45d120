#!/bin/bash
# release-tools/place-files puts the release in its folder in one step:
#   - whole, into folders it makes or onto an empty folder, with the modes the
#     umask gives;
#   - refused before anything is made, by --check too: a file, a symlink (to a
#     folder, to /dev/null, to nowhere), a FIFO, a folder that holds anything, a
#     folder that cannot be made or whose folder above cannot be written, and a
#     FROM that holds something not a file;
#   - refused too: a mount point, a folder on a read-only file system, '' and a
#     path through '..', another user's folder in a sticky folder (but not in a
#     folder that is not sticky); an empty folder through a symlink into another
#     file system is placed into, and so is a folder where renameat2 is refused;
#   - a write that fails, a copy that lost a byte and a failed flush leave
#     nothing; a file lost or cut short in the rename is told; a private folder
#     that cannot be removed is named;
#   - the folder above renamed during a run leaves nothing of it behind;
#   - a folder or a symlink that appears at the folder, or under a release's name
#     in it, at any moment of a run gets nothing of the release, and is left as
#     it is;
#   - INT, TERM or HUP at every system call of a run leave everything as it was,
#     or the release whole, with one message and no other;
#   - SIGKILL at any moment leaves at most the private folder beside the target,
#     and a second run places the release alone, naming the folder to remove.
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
# A folder of the user's own, to place into and around; what it held before.
fresh() { # folder
    rm -rf "$1"
    mkdir -p "$1"
    echo "the user's own" >"$1/notes.txt"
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
# Where renameat2 cannot rename without replacing (EINVAL), the name is looked at
# and a plain rename made.
LD_PRELOAD=$faults BLANKPBM_FAULT=renameat2-einval "$place" "$from" "$scratch/new/no-renameat2"
whole "$scratch/new/no-renameat2"
# An empty folder reached through a symlink into another file system is no mount
# point of its own.
elsewhere=$(mktemp -d /dev/shm/place-files-test.XXXXXX)
if [ "$(stat -c %d "$elsewhere")" != "$(stat -c %d "$scratch")" ]; then
    ln -s "$elsewhere" "$scratch/new/link"
    mkdir "$elsewhere/empty"
    "$place" --check "$scratch/new/link/empty"
    "$place" "$from" "$scratch/new/link/empty"
    whole "$elsewhere/empty"
fi
rm -rf "$elsewhere"

# Refused before anything is made, with a message, by --check and by placing.
refuse() { # what, message, arguments...: refused, and the folder unchanged
    local what=$1 message=$2 before out status
    shift 2
    before=$(state "$scratch/refuse")
    status=0
    out=$(timeout 20 "${as_user[@]}" "$place" "$@" 2>&1) || status=$?
    [ $status -eq 1 ] || fail "$what: status $status, not 1: $out"
    grep -qE "^place-files: $message" <<<"$out" || fail "$what: not the message '$message': $out"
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
    folder-with-a-fifo-of-a-release-name) mkdir "$target" && mkfifo "$target/blankpbm.deb" ;;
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
symlink-to-dev-null|.*/target is a symlink
dangling-symlink|.*/target is a symlink
fifo|.*/target is not a folder
folder-with-a-file|.*/target is not empty; give a new or an empty folder, so that nothing in it is lost
folder-with-a-dotfile|.*/target is not empty
folder-with-a-fifo-of-a-release-name|.*/target is not empty
folder-with-a-folder|.*/target is not empty
below-a-file|.*/target/release cannot be made: .*/target is not a folder this user may write
empty-name|TO is empty; give the folder to place the release in
through-dotdot|'.*/refuse/missing/\.\./target' goes through '\.\.'
TABLE
# A mount point, where this user may make one (root, in a mount namespace of the
# test's own): the rename would be refused only at the end.
if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
    fresh "$scratch/refuse"
    mkdir "$target"
    as_user=(unshare -m bash -c 'mount -t tmpfs none "$0" && exec "$@"' "$target")
    refuse "--check with a mount point" ".*/target is a mount point" --check "$target"
    refuse "a mount point" ".*/target is a mount point" "$from" "$target"
    as_user=()
fi
# A read-only file system (root again, in a mount namespace): the folder is
# refused up front, not once the release is made and cannot be placed.
if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
    fresh "$scratch/refuse"
    mkdir -p "$scratch/refuse/read-only"
    as_user=(unshare -m bash -c 'mount --bind -o ro "$0" "$0" && exec "$@"' "$scratch/refuse/read-only")
    mkdir "$scratch/refuse/read-only/empty"
    refuse "--check of a new folder on a read-only file system" \
        ".*/read-only/new cannot be made: .*/read-only is not a folder this user may write" \
        --check "$scratch/refuse/read-only/new"
    refuse "a new folder on a read-only file system" \
        ".*/read-only/new cannot be made: .*/read-only is not a folder this user may write" \
        "$from" "$scratch/refuse/read-only/new"
    refuse "an empty folder on a read-only file system" ".*/read-only/empty cannot be written" \
        "$from" "$scratch/refuse/read-only/empty"
    as_user=()
fi
fresh "$scratch/refuse"
mkdir "$scratch/from-with-a-symlink"
ln -s "$from/SHA256SUMS" "$scratch/from-with-a-symlink/SHA256SUMS"
refuse "a symlink among the files to place" ".*/SHA256SUMS is not a file to place" \
    "$scratch/from-with-a-symlink" "$scratch/refuse/release"
refuse "no TO" "usage: release-tools/place-files FROM TO" "$from"

# A folder above the target that this user cannot write: as nobody when root,
# who may write anywhere.
fresh "$scratch/refuse"
mkdir "$scratch/refuse/empty"
cp "$place" "$scratch/place-files"
chmod 755 "$scratch" "$scratch/place-files"
chmod -R a+rX "$from" "$scratch/refuse"
if [ "$(id -u)" -eq 0 ]; then
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    chown nobody "$scratch/refuse/empty"
else
    chmod a-w "$scratch/refuse"
fi
place=$scratch/place-files
refuse "a new folder in one this user cannot write" \
    ".*/refuse/new cannot be made: .*/refuse is not a folder this user may write" \
    "$from" "$scratch/refuse/new"
refuse "an empty folder in one this user cannot write" \
    ".*/refuse, the folder that holds .*/refuse/empty, cannot be written" \
    --check "$scratch/refuse/empty"
if [ "$(id -u)" -eq 0 ]; then
    # Another user's empty folder in a sticky folder, which the rename may not replace.
    mkdir -m 1777 "$scratch/refuse/sticky"
    mkdir -m 777 "$scratch/refuse/sticky/theirs"
    refuse "another user's empty folder in a sticky folder" \
        ".*/sticky/theirs belongs to another user, in .*/sticky, a sticky folder" \
        --check "$scratch/refuse/sticky/theirs"
    # In a folder anyone may write that is not sticky, anyone may replace it.
    mkdir -m 777 "$scratch/refuse/open" "$scratch/refuse/open/theirs"
    out=$("${as_user[@]}" "$place" --check "$scratch/refuse/open/theirs" 2>&1) ||
        fail "another user's empty folder in a folder anyone may write, not sticky: $out"
    rm -r "$scratch/refuse/open"
fi
place=$1/release-tools/place-files as_user=()
chmod -R u+w "$scratch/refuse"

# A write that fails (a full disk, here a file size limit), a copy that lost a
# byte though every write said it was done, and a flush to the disk that fails
# leave nothing; a file system that loses a file in the rename is told.
while IFS='|' read -r fault message; do
    fresh "$scratch/fails"
    before=$(state "$scratch/fails")
    status=0
    case $fault in
    file-size-limit) out=$(ulimit -f 512 && "$place" "$from" "$scratch/fails/new/release" 2>&1) || status=$? ;;
    *) out=$(LD_PRELOAD=$faults BLANKPBM_FAULT=$fault "$place" "$from" \
        "$scratch/fails/new/release" 2>&1) || status=$? ;;
    esac
    [ $status -eq 1 ] || fail "$fault: status $status, not 1: $out"
    grep -qxE "place-files: $message" <<<"$out" || fail "$fault: no clear message: $out"
    [[ $fault != rename-* ]] || rm -r "$scratch/fails/new"
    [ "$(state "$scratch/fails")" = "$before" ] || fail "$fault: left $(find "$scratch/fails")"
done <<'TABLE'
file-size-limit|could not write .*/blankpbm.tar.gz: File too large; nothing of this run is left beside or in .*/fails/new/release
write-drops-a-byte|the copy of SHA256SUMS made for .* is not the file that was made; nothing of this run is left beside or in .*/fails/new/release
fsync-fails|could not write .*/SHA256SUMS to the disk: Input/output error; nothing of this run is left beside or in .*/fails/new/release
rename-loses-a-file|the release was moved onto .*/fails/new/release, but .*/fails/new/release does not hold it whole now \([a-zA-Z0-9.]*\): the file system lost or changed it in the rename; remove .*/fails/new/release and place the release elsewhere
rename-shortens-a-file|the release was moved onto .*/fails/new/release, but .*/fails/new/release does not hold it whole now \([a-zA-Z0-9.]*\): the file system lost or changed it in the rename; remove .*/fails/new/release and place the release elsewhere
TABLE
# A private folder that cannot be removed (its folder above made read-only) is
# named, and no message says that nothing is left.
fresh "$scratch/fails"
status=0
out=$(ulimit -f 512 && LD_PRELOAD=$faults BLANKPBM_FAULT=rmdir-refused "$place" "$from" \
    "$scratch/fails/release" 2>&1) || status=$?
left=$(cd "$scratch/fails" && echo .blankpbm-release-unfinished.*)
[ $status -eq 1 ] && [ -d "$scratch/fails/$left" ] &&
    grep -qxE "place-files: could not write .*: File too large; its private folder $left could not be removed \(Permission denied\): remove it with rm -r, wherever it is now" <<<"$out" ||
    fail "a private folder that cannot be removed: status $status, left $left: $out"

# A folder or a symlink to a folder elsewhere, made at a random moment at the
# target or under a release's name in it, while a run goes on (the moment drawn
# from the length of a run measured here). Either the run places the release
# whole and the entry is not made, or the run is refused and the entry stands as
# it was made; nothing of the release is ever inside it. Each kind of entry in a
# folder of its own, the four side by side.
fresh "$scratch/timed"
start=$EPOCHREALTIME
"$place" "$from" "$scratch/timed/release"
took=$(awk "BEGIN { print int(($EPOCHREALTIME - $start) * 1000) + 1 }") # ms
races() { # entry: 30 runs; the number refused, on standard output
    local entry=$1 race=$scratch/race-$1 refused=0 run to at pid made status what
    for ((run = 1; run <= 30; run++)); do
        fresh "$race"
        mkdir "$race/outside" "$race/theirs"
        echo "theirs" >"$race/theirs/file"
        to=$race/release
        case $entry in
        *-at-a-name) mkdir "$to" && at=$to/SHA256SUMS ;;
        *) at=$to ;;
        esac
        "$place" "$from" "$to" 2>"$race/err" &
        pid=$!
        sleep "$(awk "BEGIN { print $((RANDOM % (3 * took))) / 1000 }")" # four run side by side
        made=0
        case $entry in
        folder-*) mv -T "$race/theirs" "$at" 2>/dev/null || made=$? ;;
        symlink-*) ln -sT "$race/outside" "$at" 2>/dev/null || made=$? ;;
        esac
        status=0
        wait $pid || status=$?
        what="$entry, run $run: place-files $status, the entry made ($made)"
        [ -z "$(ls -A "$race/outside")" ] || fail "$what: the release went through the symlink: $(ls -A "$race/outside")"
        [ -z "$(find "$race" -maxdepth 1 -name '.blankpbm-release-unfinished.*')" ] ||
            fail "$what: a private folder is left: $(ls -A "$race")"
        if [ $status -eq 0 ]; then
            [ $made -ne 0 ] || fail "$what: both placed"
            whole "$to"
            [ ! -s "$race/err" ] || fail "$what: $(cat "$race/err")"
        else
            refused=$((refused + 1))
            [ $made -eq 0 ] || fail "$what: neither placed: $(cat "$race/err")"
            grep -qE "^place-files: .*/release(/SHA256SUMS)? (is not empty|is no longer empty|appeared while the release was made|is a symlink|is no longer a folder)" "$race/err" ||
                fail "$what: no clear message: $(cat "$race/err")"
            case $entry in
            folder-*) [ "$(cat "$at/file")" = theirs ] && [ "$(ls -A "$at")" = file ] ;;
            symlink-*) [ "$(readlink "$at")" = "$race/outside" ] ;;
            esac || fail "$what: their entry changed: $(ls -la "$at")"
        fi
    done
    echo "$refused"
}
entries=(folder-at-target symlink-at-target folder-at-a-name symlink-at-a-name)
for entry in "${entries[@]}"; do races "$entry" >"$scratch/$entry.log" 2>&1 & done
runs=0 refused=0
for entry in "${entries[@]}"; do
    wait -n || fail "$(cat "$scratch"/*-at-*.log | grep -v '^[0-9]*$')"
done
for entry in "${entries[@]}"; do
    refused=$((refused + $(tail -n 1 "$scratch/$entry.log"))) runs=$((runs + 30))
done
race=$scratch/race

# While the copies are made (the run held at its first flush): an empty folder
# made where the target was absent is someone else's, and is refused, not
# replaced; the folder above the target renamed leaves nothing of the run in
# it, wherever it went.
paused() { # target, what to do meanwhile: place-files' status, its messages in $race.err
    local status=0
    rm -f "$race.paused"
    LD_PRELOAD=$faults BLANKPBM_FAULT=fsync-pauses BLANKPBM_PAUSED=$race.paused \
        "$place" "$from" "$1" 2>"$race.err" &
    local pid=$!
    while [ ! -e "$race.paused" ] && kill -0 $pid 2>/dev/null; do sleep 0.01; done
    eval "$2"
    rm -f "$race.paused"
    wait $pid || status=$?
    return $status
}
fresh "$race"
status=0
paused "$race/release" 'mkdir "$race/release"' || status=$?
[ $status -eq 1 ] && [ -z "$(ls -A "$race/release")" ] &&
    grep -qxE "place-files: .*/race/release appeared while the release was made, made by someone else; it is left as it is; nothing of this run is left beside or in .*/race/release" "$race.err" ||
    fail "an empty folder made at an absent target: status $status: $(cat "$race.err")"
[ -z "$(find "$race" -maxdepth 1 -name '.blankpbm-release-unfinished.*')" ] ||
    fail "an empty folder made at an absent target: a private folder is left"
fresh "$race"
rm -rf "$race.moved"
status=0
paused "$race/release" 'mv -T "$race" "$race.moved"' || status=$?
[ $status -eq 1 ] && [ ! -e "$race.moved/release" ] && [ ! -e "$race/release" ] &&
    grep -qxE "place-files: could not move the release onto .*/race/release: No such file or directory; nothing of this run is left beside or in .*/race/release" "$race.err" ||
    fail "the folder above renamed: status $status: $(cat "$race.err")"
left=$(find "$race.moved" "$scratch" -maxdepth 1 -name '.blankpbm-release-unfinished.*')
[ -z "$left" ] || fail "the folder above renamed: a private folder is left: $left"
rm -rf "$race.moved" "$race.err"

# A signal to the run at every system call it makes, from the first look at FROM
# on (the run's own calls: the commands it starts for a step, a copy or a
# rename, end before it acts on the signal). strace counts each system call
# apart, so a moment is a call and its count: the 3rd openat, say.
calls=$scratch/calls
fresh "$scratch/signal"
strace -qq -o "$calls" -e trace=%file,%desc "$place" "$from" "$scratch/signal/new/release"
mapfile -t moments < <(awk -v from="\"$from" '
    { name = $1; sub(/\(.*/, "", name) }
    name !~ /^[a-z0-9_]+$/ { next }
    { count[name]++ }
    index($0, from) && name != "execve" { on = 1 }
    on { print name ":" count[name] }' "$calls")
[ ${#moments[@]} -gt 20 ] || fail "too few system calls seen: $(head "$calls")"
inject() { # system call:count, signal, where to, its messages: place-files, stopped there
    # (Its messages alone: what this shell says of a child that a signal ended goes
    # to the function's own standard error.)
    strace -qq -o /dev/null -e trace=%file,%desc -e "inject=${1%:*}:signal=$2:when=${1#*:}" \
        "$place" "$from" "$3" 2>"$4"
}
signals=(INT TERM HUP)
fresh "$scratch/signal"
before=$(state "$scratch/signal")
to=$scratch/signal/new/release
wholes=0 stopped=0
for ((at = 0; at < ${#moments[@]}; at++)); do
    signal=${signals[at % 3]}
    status=0
    inject "${moments[at]}" "$signal" "$to" "$scratch/err" 2>/dev/null || status=$?
    what="SIG$signal at ${moments[at]}, system call $at of ${#moments[@]}"
    [ $status -eq 0 ] || stopped=$((stopped + 1))
    grep -qvxE "place-files: stopped by SIG$signal; (nothing of this run is left beside or in $to|the release was already placed whole in $to)" "$scratch/err" &&
        fail "$what: status $status, and not one message: $(cat "$scratch/err")"
    if [ -e "$to" ]; then
        whole "$to"
        rm -r "$scratch/signal/new"
        wholes=$((wholes + 1))
    fi
    [ "$(state "$scratch/signal")" = "$before" ] || fail "$what: left part of a release:
$(diff <(echo "$before") <(state "$scratch/signal"))"
done
[ $stopped -gt $((${#moments[@]} / 2)) ] || fail "only $stopped runs of ${#moments[@]} were stopped"

# SIGKILL at every fifth of those moments (in a run of the same calls), then a
# second run: the release whole, at most a private folder beside it, which the
# second run names.
for ((at = 0; at < ${#moments[@]}; at += 5)); do
    fresh "$scratch/killed"
    to=$scratch/killed/new/release
    inject "${moments[at]}" KILL "$to" /dev/null 2>/dev/null && fail "SIGKILL at ${moments[at]}: not killed"
    what="SIGKILL at ${moments[at]}"
    left=$(cd "$scratch/killed" && find . -mindepth 1 -maxdepth 1 ! -name notes.txt ! -name new)
    case $left in
    "" | "./.blankpbm-release-unfinished."??????????) ;;
    *) fail "$what: left $left" ;;
    esac
    status=0
    "$place" "$from" "$to" 2>"$scratch/err" || status=$?
    if [ $status -eq 0 ]; then
        [ -z "$left" ] || grep -q "^place-files: .*${left#./} was left by a run that was killed; it is no part of any release and can be removed" "$scratch/err" ||
            fail "$what: the second run did not name $left: $(cat "$scratch/err")"
    else
        grep -q "is not empty" "$scratch/err" || fail "$what, then a second run: $(cat "$scratch/err")"
        [ -z "$left" ] || grep -q "^place-files: .*${left#./} was left by a run that was killed" "$scratch/err" ||
            fail "$what: the second run, refused, did not name $left: $(cat "$scratch/err")"
    fi
    whole "$to"
done
echo "placed whole, with the umask's modes, onto an empty folder;" \
    "refused what it must; left nothing after a failed or a wrong copy; $runs races, $refused refused;" \
    "a signal at each of ${#moments[@]} system calls, $stopped runs stopped, whole $wholes times, as it was otherwise;" \
    "killed at every fifth, and placed again"
