#!/bin/bash
# tests/needs runs a test when what it needs is here, and passes on its status
# as it is, a failure too; otherwise it does not run it, and skips (77) saying
# what is missing, or, with BLANKPBM_NO_SKIP=1, fails for a missing tool. Root
# is no tool to install: a test that needs it skips even then.
#
# Usage: needs_test.sh
set -euo pipefail
needs=$(dirname "$0")/needs
# shellcheck source=common.sh # the scratch folder and fail come from here
. "$(dirname "$0")/common.sh"

as_user=() # a user who is not root
if [ "$(id -u)" -eq 0 ]; then
    chmod 755 "$scratch"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
ran=$scratch/ran
chmod 777 "$scratch"

# What, BLANKPBM_NO_SKIP, as whom (root or user), needs, the test's status;
# whether it runs, the status expected, and what the output starts with.
while IFS='|' read -r what no_skip who wants status runs expected said; do
    # (Run by a user, the rows for root as root cannot be.)
    [ "$(id -u)" -eq 0 ] || [ "$wants" != root ] || [ "$who" != root ] || continue
    rm -f "$ran"
    runner=()
    [ "$who" = root ] || runner=("${as_user[@]}")
    out=$(env -u BLANKPBM_NO_SKIP ${no_skip:+BLANKPBM_NO_SKIP=$no_skip} "${runner[@]}" \
        "$needs" $wants -- sh -c 'touch "$1"; exit "$2"' - "$ran" "$status" 2>&1) && got=0 || got=$?
    [ "$got" = "$expected" ] || fail "$what: status $got, not $expected: $out"
    [[ $out == "$said"* ]] || fail "$what: says '$out', not '$said...'"
    [ -e "$ran" ] && got=yes || got=no
    [ "$got" = "$runs" ] || fail "$what: the test ran: $got, not $runs"
done <<'TABLE'
all here, passes||root|sh|0|yes|0|
all here, fails: the failure stands||root|sh|1|yes|1|
all here, fails with 77: so it stands||root|sh cat|77|yes|77|
a tool missing: skipped||root|sh no-such-tool|0|no|77|skipped: needs no-such-tool, not found here
a tool missing, BLANKPBM_NO_SKIP=1: fails|1|root|no-such-tool|0|no|1|needs no-such-tool, not found; BLANKPBM_NO_SKIP=1
a tool missing, BLANKPBM_NO_SKIP=0: skipped|0|root|no-such-tool|0|no|77|skipped: needs no-such-tool
root, as root||root|root|0|yes|0|
root, as another user: skipped||user|root|0|no|77|skipped: needs root, not found here
root, as another user, BLANKPBM_NO_SKIP=1: skipped still|1|user|root|0|no|77|skipped: needs root
TABLE

[ "$("$needs" --missing sh no-such-tool other-missing)" = "$(printf '%s\n' no-such-tool other-missing)" ] ||
    fail "--missing lists $("$needs" --missing sh no-such-tool other-missing)"
out=$("$needs" sh true 2>&1) && fail "no -- was taken: $out"
echo "runs, passes a failure on, skips, and fails under BLANKPBM_NO_SKIP=1, as each row says"
