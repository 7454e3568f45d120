#!/bin/bash
# CI's own checks fail when they must:
#   - .ci/run-tests, on a stand-in ctest: a run that fails, a skip that is not
#     allowed, an allowed test skipping for another reason than its own (or with
#     its reason inside a longer line), two tests of one name skipped, one for
#     the allowed reason and one for another, a disabled test, no test at all,
#     and a JUnit file missing, empty or cut short fail it; an allowed skip for
#     its reason (in a JUnit file on one line too, and twice), and a clean run,
#     pass;
#   - .ci/style fails on C++ that clang-format would change, on a shellcheck
#     warning in a script (sh or dash) and in a sourced file with no #! line
#     (*.sh or *.bash), and passes the same files in the house style;
#   - .ci/distro-builds' check of a build's log: offline means the loopback lo and
#     nothing else, and the suite ran whole;
#   - .ci/run, its every step a stand-in: a step that fails ends the run, failed,
#     and CI's own checks' test fails the run under plain ctest, whatever
#     .ci/run-tests says.
#
# Usage: ci_test.sh SOURCE_DIR
set -euo pipefail
source=$1
# shellcheck source=common.sh # the scratch folder and fail come from here
. "$(dirname "$0")/common.sh"

# A stand-in for ctest: writes the JUnit file it is asked for (as JUNIT says: as
# ctest does, missing, empty, cut short, on one line, or of no test at all) and a
# summary, with the test that did not run, if any (SKIPPED, for REASON and, as a
# second test of that name, for SECOND; its status notrun, or disabled as
# DISABLED says), and ends with the given status.
mkdir "$scratch/bin"
cat >"$scratch/bin/ctest" <<'CTEST'
#!/bin/bash
while [ $# -gt 0 ]; do
    [ "$1" != --output-junit ] || junit=$2
    shift
done
status=notrun
[ -z "$DISABLED" ] || status=disabled
xml=$(
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    if [ "$JUNIT" = none ]; then
        echo '<testsuite name="Linux-c++" tests="0"/>'
        exit
    fi
    reasons=()
    [ -z "$SKIPPED" ] || reasons=("$REASON")
    [ -z "$SECOND" ] || reasons+=("$SECOND")
    echo "<testsuite name=\"Linux-c++\" tests=\"$((1 + ${#reasons[@]}))\">"
    echo '	<testcase name="command_line.ok" classname="command_line.ok" time="0.1" status="run">'
    echo '		<system-out>[       OK ] command_line.ok</system-out>'
    echo '	</testcase>'
    for reason in "${reasons[@]}"; do
        echo "	<testcase name=\"$SKIPPED\" classname=\"$SKIPPED\" time=\"0.1\" status=\"$status\">"
        echo '		<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>'
        printf '\t\t<system-out>Running main()\n/src/tests/a_test.cpp:53: Skipped\n%s\n[  SKIPPED ] %s\n</system-out>\n' \
            "$reason" "$SKIPPED"
        echo '	</testcase>'
    done
    echo '</testsuite>'
)
case $JUNIT in
missing) ;;
empty) : >"$junit" ;;
cut) head -c $((${#xml} / 2)) <<<"$xml" >"$junit" ;;
one-line) sed -z 's/>\n\s*</></g' <<<"$xml" >"$junit" ;; # the text's own lines stay
*) echo "$xml" >"$junit" ;;
esac
echo "100% tests passed, 0 tests failed out of 2"
[ -z "$SKIPPED" ] || printf 'The following tests did not run:\n\t  2 - %s (Skipped)\n' "$SKIPPED"
exit "$STATUS"
CTEST
chmod +x "$scratch/bin/ctest"
while IFS='|' read -r status skipped reason second junit disabled expected; do
    got=0
    STATUS=$status SKIPPED=$skipped REASON=$reason SECOND=$second JUNIT=$junit DISABLED=$disabled \
        PATH="$scratch/bin:$PATH" "$source/.ci/run-tests" --test-dir build >"$scratch/out" 2>&1 || got=$?
    [ "$got" -eq "$expected" ] ||
        fail "run-tests, ctest $status, '$skipped' skipped for '$reason' (and '$second'), JUnit file" \
            "'$junit', disabled '$disabled': status $got, not $expected: $(cat "$scratch/out")"
done <<'TABLE'
0||||||0
8||||||8
0|pack.avx2|this processor has no AVX2||||0
0|pack.avx2|this processor has no AVX2||one-line||0
0|pack.avx2|a reason of another kind||one-line||1
0|pack.avx2|a reason of another kind||||1
0|pack.avx2|note: this processor has no AVX2, it says||||1
0|pack.avx2|this processor has no AVX2|this processor has no AVX2|||0
0|pack.avx2|this processor has no AVX2|a reason of another kind|||1
0|pack.avx2|a reason of another kind|this processor has no AVX2|||1
0|output.a_pipe_its_caller_made_larger_is_not_narrowed|this system keeps pipes to 1 MiB for this user||||1
0|version_names_the_source [skipped: needs git]|skipped: needs git, not found here||||1
0|pack.avx2|this processor has no AVX2|||yes|1
0|command_line.ok|Disabled|||yes|1
0||||none||1
0|pack.avx2|this processor has no AVX2||missing||1
0|pack.avx2|this processor has no AVX2||empty||1
0|pack.avx2|this processor has no AVX2||cut||1
0||||missing||1
TABLE

# .ci/style in a repository of its own files, and one file at a time that is
# out of style.
repo=$scratch/style
mkdir -p "$repo/.ci" "$repo/tests"
cp "$source/.ci/style" "$source/.ci/deps" "$repo/.ci/"
cp "$source/.clang-format" "$source/.shellcheckrc" "$repo/"
printf 'int main() {\n    return 0;\n}\n' >"$repo/good.cpp"
printf '# shellcheck shell=bash\n# Sourced.\nsay() { echo "$*"; }\n' >"$repo/tests/common.sh"
printf '#!/bin/sh\necho "$1"\n' >"$repo/run"
printf '#!/bin/dash\necho "$1"\n' >"$repo/run-dash"
printf '# Sourced.\nsay() { echo "$*"; }\n' >"$repo/tests/helpers.bash"
git -C "$repo" init -q
git -C "$repo" add -A
style() { # what, expected status: .ci/style in the repository as it stands
    local got=0
    "$repo/.ci/style" >"$scratch/out" 2>&1 || got=$?
    [ $got -eq "$2" ] || fail "style, $1: status $got, not $2: $(cat "$scratch/out")"
}
style "in the house style" 0
while IFS='|' read -r file text; do
    cp "$repo/$file" "$scratch/kept"
    printf '%b' "$text" >"$repo/$file"
    style "$file made '$text'" 1
    cp "$scratch/kept" "$repo/$file"
done <<'TABLE'
good.cpp|int main(){return 0;}\n
tests/common.sh|# shellcheck shell=bash\n# Sourced.\nrm -rf "$folder/"*\ncd $1\n
run|#!/bin/sh\nfor f in $(ls); do echo $f; done\ncd $1\n
run-dash|#!/bin/dash\nfor f in $(ls); do echo $f; done\ncd $1\n
tests/helpers.bash|# Sourced.\nrm -rf "$folder/"*\ncd $1\n
TABLE

# The check of a build's log: its first line, the interfaces seen; then ctest's
# summary of how many tests ran, and which skipped, of which install must run.
while IFS='|' read -r interfaces ran skipped expected; do
    printf 'network interfaces: %s\n...\n100%% tests passed, 0 tests failed out of %s\n' \
        "$interfaces" "$ran" >"$scratch/build.log"
    [ -z "$skipped" ] || printf 'The following tests did not run:\n\t 12 - %s (Skipped)\n' "$skipped" \
        >>"$scratch/build.log"
    got=0
    "$source/.ci/distro-builds" --check-log test "$scratch/build.log" 109 install >"$scratch/out" 2>&1 ||
        got=$?
    [ $got -eq "$expected" ] || fail "a build that saw '$interfaces', ran $ran tests and skipped" \
        "'$skipped': status $got, not $expected: $(cat "$scratch/out")"
done <<'TABLE'
lo|109||0
lo eth0|109||1
eth0 lo|109||1
|109||1
loop0|109||1
lo|108||1
lo|109|memcheck [skipped: needs valgrind]|0
lo|109|install [skipped: needs readelf]|1
lo|109|install|1
TABLE
# .ci/run itself, in a copy whose every step is a stand-in that notes its call
# and fails when told to: the exact call FAIL_CALL, or any call that matches the
# pattern FAIL_MATCH. Every step's failure ends the run there, failed. And CI's
# own checks' test runs under ctest itself: with a .ci/run-tests that passes
# everything, that test's failure still fails the run.
run=$scratch/run
mkdir -p "$run/.ci" "$run/release-tools" "$run/bench" "$run/build" "$run/bin"
cp "$source/.ci/run" "$run/.ci/"
cat >"$run/bin/stand-in" <<'STANDIN'
#!/bin/bash
call="${0#"$RUN"/} $*"
echo "$call" >>"$RUN/calls"
[ "$call" != "${FAIL_CALL:-}" ] && [[ $call != ${FAIL_MATCH:-} ]]
STANDIN
chmod +x "$run/bin/stand-in"
for step in .ci/style .ci/deps .ci/run-tests .ci/cross .ci/distro-builds release-tools/release-check \
    bench/peers bin/cmake bin/ctest; do
    ln -s "$run/bin/stand-in" "$run/$step"
done
ci() { # what, expected status, variables...: .ci/run with stand-ins
    local what=$1 expected=$2 got=0
    shift 2
    rm -f "$run/calls"
    env "$@" RUN="$run" PATH="$run/bin:$PATH" "$run/.ci/run" >"$scratch/out" 2>&1 || got=$?
    [ "$got" -eq "$expected" ] || fail ".ci/run, $what: status $got, not $expected: $(cat "$scratch/out")"
}
ci "every step passing" 0
mapfile -t calls <"$run/calls"
[ ${#calls[@]} -gt 10 ] || fail ".ci/run made too few calls: ${calls[*]}"
for ((i = 0; i < ${#calls[@]}; i++)); do
    ci "${calls[i]} failing" 1 FAIL_CALL="${calls[i]}"
    [ "$(tail -n 1 "$run/calls")" = "${calls[i]}" ] ||
        fail ".ci/run went on after ${calls[i]} failed: $(cat "$run/calls")"
done
ci "CI's own checks' test failing, under a run-tests that passes everything" 1 \
    FAIL_MATCH="bin/ctest *ci_checks_fail_when_they_must*"

echo "run-tests, style, the check of a build's log and .ci/run each failed when they must, and passed otherwise"
