#!/bin/bash
# .ci/deps waits while another program holds the package manager's lock, and
# installs once it is free; held longer than it waits, it says so and fails. An
# apt-get put first on the PATH answers as apt-get does while the lock is held.
# A wait that is not a whole number is refused. A user without sudo is told what
# to install, and how.
#
# Usage: deps_test.sh SOURCE_DIR      (as root: sudo would find the real apt-get,
#                                      and only root can be another user)
set -euo pipefail
source=$1
# shellcheck source=common.sh # the scratch folder and fail come from here
. "$(dirname "$0")/common.sh"

# Locked for the first LOCKED calls, then it succeeds; every call is counted.
mkdir "$scratch/bin"
cat >"$scratch/bin/apt-get" <<'STUB'
#!/bin/bash
calls=$(($(cat "$CALLS" 2>/dev/null || echo 0) + 1))
echo $calls >"$CALLS"
if [ $calls -le "$LOCKED" ]; then
    echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 1 (apt-get)" >&2
    echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?" >&2
    exit 100
fi
echo "apt-get $*"
STUB
chmod +x "$scratch/bin/apt-get"

deps() { # calls locked, seconds to wait; the status of .ci/deps, its output in $out
    rm -f "$scratch/calls"
    status=0
    out=$(PATH="$scratch/bin:$PATH" CALLS=$scratch/calls LOCKED=$1 BLANKPBM_LOCK_WAIT=$2 \
        "$source/.ci/deps" --only blankpbm-no-such-package 2>&1) || status=$?
}

deps 2 60
[ $status -eq 0 ] || fail "a lock held for two tries: status $status: $out"
grep -q "waiting for another program's package manager lock" <<<"$out" || fail "no word of waiting: $out"
grep -q "apt-get install -y --no-install-recommends blankpbm-no-such-package" <<<"$out" ||
    fail "nothing installed, or not without what it recommends: $out"
[ "$(cat "$scratch/calls")" = 4 ] || fail "apt-get ran $(cat "$scratch/calls") times, not 4: $out"

deps 1000 5
[ $status -eq 1 ] || fail "a lock held throughout: status $status: $out"
grep -q "another program has held the package manager's lock for 5 seconds" <<<"$out" ||
    fail "no clear message: $out"
deps 1000 abc
[ $status -eq 1 ] || fail "a wait of abc seconds: status $status: $out"
grep -q "BLANKPBM_LOCK_WAIT must be a whole number of seconds, not 'abc'" <<<"$out" ||
    fail "no clear message for a wait of abc seconds: $out"
[ ! -e "$scratch/calls" ] || fail "apt-get ran with a wait of abc seconds"

chmod 755 "$scratch"
mkdir "$scratch/no-sudo"
ln -sf /bin/* /usr/bin/* "$scratch/no-sudo/"
rm -f "$scratch/no-sudo/sudo"
status=0
out=$(setpriv --reuid=nobody --regid=nogroup --clear-groups env PATH="$scratch/no-sudo" \
    "$source/.ci/deps" --only blankpbm-no-such-package 2>&1) || status=$?
[ $status -eq 1 ] || fail "a user without sudo: status $status: $out"
grep -q "^    apt-get install --no-install-recommends blankpbm-no-such-package" <<<"$out" ||
    fail "a user without sudo is not told what to install: $out"
echo "waited out a held lock; gave up with a message on one held too long, and on a" \
    "wait that is no number; told a user without sudo what to install"
