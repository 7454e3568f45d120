# What NEWS.md says, read one way by all that reads it: the version (through
# release-tools/release-commit) and the changelog (packaging/news-to-changelog,
# which the source tarball runs too).
#
# A heading is a line that starts "## " outside a fenced block (``` or ~~~), so
# that an example in the news is no heading. "## N (YYYY-MM-DD)" dates release
# N, with a day that exists from 1970 on (what a Debian changelog can hold);
# blanks after the ")" change nothing. "## Unreleased" is news not released yet.
# Any other heading dates nothing.
#
#   awk -v mode=lines -f news.awk NEWS.md
#       each line, a record each: "H dated N YYYY-MM-DD", "H unreleased",
#       "H undated N WHEN" (any other heading), "F LINE" (in or at the edge of a
#       fenced block) or "T LINE" (any other line)
#   git cat-file --batch <objects | awk -v mode=objects -f news.awk
#       a record an object: "OBJECT N PROJECT", N the release its first heading
#       dates and PROJECT the number its first "project(blankpbm VERSION ...)"
#       line names, "-" for none; "NAME missing" for one git could not read.
#       A stream cut short ends it with status 2.

# Whether the line opens or closes a fenced block or lies in one; keeps track.
function fenced(line, run, rest) {
    if (!match(line, /^ ? ? ?(```+|~~~+)/))
        return fence != ""
    run = substr(line, RSTART, RLENGTH)
    rest = substr(line, RSTART + RLENGTH)
    sub(/^ */, "", run)
    if (fence == "")
        fence = run
    else if (substr(run, 1, 1) == substr(fence, 1, 1) && length(run) >= length(fence) &&
             rest ~ /^[ \t]*$/)
        fence = ""
    return 1
}

function is_day(year, month, day, days) {
    days = substr("312831303130313130313031", 2 * month - 1, 2) + 0
    if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0))
        days = 29
    return year >= 1970 && month >= 1 && month <= 12 && day >= 1 && day <= days
}

# A heading line's kind ("dated", "unreleased" or "undated"), with its number
# and its date (dated) or what follows the number (undated).
function heading(line, text) {
    text = substr(line, 4)
    sub(/[ \t\r]+$/, "", text)
    number = when = ""
    if (text == "Unreleased")
        return "unreleased"
    number = text
    sub(/ .*/, "", number)
    when = substr(text, length(number) + 2)
    if (when ~ /^\([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]\)$/ &&
        is_day(substr(when, 2, 4) + 0, substr(when, 7, 2) + 0, substr(when, 10, 2) + 0)) {
        when = substr(when, 2, 10)
        return "dated"
    }
    return "undated"
}

mode == "lines" {
    if (fenced($0))
        print "F " $0
    else if (substr($0, 1, 3) == "## ")
        print "H " heading($0) " " number " " when
    else
        print "T " $0
    next
}

# An object's header, then as many bytes as it says and a newline.
mode == "objects" {
    if (NF != 3) {
        print $1, "missing"
        next
    }
    object = $1
    left = $3 + 1
    dated = project = "-"
    fence = ""
    found = 0
    while (left > 0 && (getline line) > 0) {
        left -= length(line) + 1
        if ($2 != "blob")
            continue
        if (!found && !fenced(line) && substr(line, 1, 3) == "## ") {
            found = 1
            if (heading(line) == "dated")
                dated = number
        }
        if (project == "-" && line ~ /^project\(blankpbm VERSION [0-9.]+ /) {
            project = substr(line, 26)
            sub(/ .*/, "", project)
        }
    }
    if (left != 0) {
        print "news.awk: git's objects were cut short at " object > "/dev/stderr"
        exit 2
    }
    print object, dated, project
}
