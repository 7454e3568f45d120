#!/bin/bash
# release-tools/place-files fills the release folder all or nothing, whatever is
# there and whenever it is stopped:
#   - every file placed the same, SHA256SUMS last;
#   - a name taken by anything (a file, a symlink to /dev/null, a dangling
#     symlink, a FIFO, a folder) is refused without opening it, at once, and the
#     folder is left exactly as it was;
#   - a write that fails (a full disk, here a file size limit) leaves nothing;
#   - a signal (INT, TERM, HUP) before or after any command it runs leaves the
#     folder as it was, or whole, never in part.
#
# Usage: place_files_test.sh SOURCE_DIR
set -euo pipefail
place=$1/release-tools/place-files
# shellcheck source=common.sh # the scratch folder and fail come from here
. "$(dirname "$0")/common.sh"

from=$scratch/made
mkdir "$from"
echo "a package" >"$from/blankpbm.deb"
head -c 1048576 /dev/zero >"$from/blankpbm.tar.gz"
(cd "$from" && sha256sum -- * >SHA256SUMS)

# Every entry under a folder, with its type, size and target, and every file's sum.
state() { # folder
    (cd "$1" && find . -printf '%y %s %l %p\n' | sort &&
        find . -type f -print0 | sort -z | xargs -0 -r sha256sum)
}
whole() { # folder: holds exactly the files made (diff -r), and nothing else
    diff -r "$from" "$1" >/dev/null || fail "the files placed in $1 differ from those made: $(ls -la "$1")"
}

# Commands that place-files runs are counted, and logged; with STOP_AT=N, the Nth
# sends a signal to place-files, before or after it runs (STOP_WHEN).
wrappers=$scratch/bin
mkdir "$wrappers"
for command in mkdir mktemp cat sha256sum cmp ln rm; do
    real=$(command -v "$command")
    cat >"$wrappers/$command" <<WRAPPER
#!/bin/bash
# (Counted under a lock: the sums are taken by two commands at once.)
exec 9>>"\$STOP_DIR/lock"
flock 9
count=\$((\$(< "\$STOP_DIR/count") + 1))
echo "\$count" >"\$STOP_DIR/count"
echo "$command \$*" >>"\$STOP_DIR/log"
flock -u 9
exec 9>&-
stop() { kill -"\$STOP_SIGNAL" "\$(< "\$STOP_DIR/pid")"; }
[ "\$count" != "\${STOP_AT:-}" ] || [ "\$STOP_WHEN" != before ] || stop
status=0
"$real" "\$@" || status=\$?
[ "\$count" != "\${STOP_AT:-}" ] || [ "\$STOP_WHEN" != after ] || stop
exit \$status
WRAPPER
    chmod +x "$wrappers/$command"
done
counted() { # where to, stop at, before or after, signal: place-files, counted
    local stops=$scratch/stops
    rm -rf "$stops"
    mkdir "$stops"
    echo 0 >"$stops/count"
    STOP_DIR=$stops STOP_AT=$2 STOP_WHEN=$3 STOP_SIGNAL=$4 PATH="$wrappers:$PATH" \
        bash -c 'echo $$ >"$STOP_DIR/pid" && exec "$@"' - "$place" "$from" "$1" 2>"$stops/err"
}

# Placed whole, into folders it makes, SHA256SUMS last.
counted "$scratch/new/release" 0 never TERM
whole "$scratch/new/release"
placed=$(awk '$1 == "ln" { print $NF }' "$scratch/stops/log" | xargs -n 1 basename)
[ "$placed" = "$(printf '%s\n' blankpbm.deb blankpbm.tar.gz SHA256SUMS)" ] ||
    fail "placed in this order: $placed; SHA256SUMS must come last"
calls=$(cat "$scratch/stops/count")

# A name taken by anything is refused without opening it, and nothing changes.
taken=$scratch/taken
for entry in file symlink-to-dev-null dangling-symlink fifo folder; do
    rm -rf "$taken"
    mkdir "$taken"
    echo "the user's own" >"$taken/notes.txt"
    case $entry in
    file) echo "the user's own" >"$taken/SHA256SUMS" ;;
    symlink-to-dev-null) ln -s /dev/null "$taken/blankpbm.deb" ;;
    dangling-symlink) ln -s nowhere "$taken/blankpbm.tar.gz" ;;
    fifo) mkfifo "$taken/blankpbm.deb" ;;
    folder) mkdir "$taken/SHA256SUMS" ;;
    esac
    before=$(state "$taken")
    status=0
    out=$(timeout 20 "$place" "$from" "$taken" 2>&1) || status=$?
    [ $status -eq 1 ] || fail "a name taken by a $entry: status $status, not 1: $out"
    grep -q "is taken .*; it is left as it is; nothing of this run is left in $taken" <<<"$out" ||
        fail "a name taken by a $entry: no clear message: $out"
    [ "$(state "$taken")" = "$before" ] || fail "a name taken by a $entry: the folder changed:
$(diff <(echo "$before") <(state "$taken"))"
done

out=$(ulimit -f 512 && "$place" "$from" "$scratch/full/release" 2>&1) && fail "a failed write went unnoticed"
grep -q "could not write .*/full/release/blankpbm.tar.gz; nothing of this run is left" <<<"$out" ||
    fail "no clear message: $out"
[ ! -e "$scratch/full" ] || fail "a failed write left $(find "$scratch/full")"

# Stopped at every command it runs, before and after it: as it was, or whole.
signals=(INT TERM HUP)
mkdir "$scratch/stopped"
echo "the user's own" >"$scratch/stopped/notes.txt"
before=$(state "$scratch/stopped")
wholes=0
for ((at = 1; at <= calls; at++)); do
    for when in before after; do
        signal=${signals[at % 3]}
        status=0
        counted "$scratch/stopped/new/deeper" "$at" "$when" "$signal" || status=$?
        what="SIG$signal $when command $at of $calls ($(sed -n "${at}p" "$scratch/stops/log"))"
        if [ $status -eq 0 ]; then
            whole "$scratch/stopped/new/deeper"
            rm -rf "$scratch/stopped/new"
            wholes=$((wholes + 1))
        else
            grep -q "stopped by SIG$signal; nothing of this run is left" "$scratch/stops/err" ||
                fail "$what: status $status: $(cat "$scratch/stops/err")"
            [ "$(state "$scratch/stopped")" = "$before" ] || fail "$what: left part of a release:
$(diff <(echo "$before") <(state "$scratch/stopped"))"
        fi
    done
done
echo "placed all, SHA256SUMS last; refused every kind of taken name; took all back after a failed write; stopped at each of $calls commands before and after, whole $wholes times, as it was otherwise"
