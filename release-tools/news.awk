# NEWS.md read one way by all that reads it: the version (release-tools/version)
# and the changelog (packaging/news-to-changelog). Lines are read as Markdown
# shows them: a CR at a line's end is no part of it, and a line "## ..." is a
# heading only outside fenced blocks (``` or ~~~) and HTML comments (<!-- to
# -->). How a heading dates a release is in release-tools/README.md, "The
# version".
#
#   awk -f news.awk NEWS.md
#       a record a line: "H dated N YYYY-MM-DD", "H unreleased", "H undated TEXT"
#       (any other heading), "F LINE" (a fenced block's), "C" (a comment's) or
#       "T LINE" (any other)
#   git cat-file --batch <blobs | awk -v objects=1 -f news.awk
#       a record an object: "OBJECT N PROJECT", N the release its first heading
#       dates and PROJECT the number its first "project(blankpbm VERSION ...)"
#       line names, "-" for none; "OBJECT missing" for one git could not read.
#       A stream cut short ends it with status 2.

# What the line is: "F", "C" or "T"; keeps track of the block it opens or closes.
function kind(line, run) {
    if (comment) {
        if (index(line, "-->"))
            comment = 0
        return "C"
    }
    if (match(line, /^ ? ? ?(```+|~~~+)/)) {
        run = substr(line, RSTART, RLENGTH)
        sub(/^ */, "", run)
        if (fence == "")
            fence = run
        else if (substr(run, 1, 1) == substr(fence, 1, 1) && length(run) >= length(fence) &&
                 substr(line, RSTART + RLENGTH) ~ /^[ \t]*$/)
            fence = ""
        return "F"
    }
    if (fence != "")
        return "F"
    if (line ~ /^ ? ? ?<!--/) {
        comment = index(substr(line, index(line, "<!--") + 4), "-->") == 0
        return "C"
    }
    return "T"
}

function is_day(year, month, day, days) {
    days = substr("312831303130313130313031", 2 * month - 1, 2) + 0
    if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0))
        days = 29
    return year >= 1970 && month >= 1 && month <= 12 && day >= 1 && day <= days
}

# A heading's record: "dated N DATE", "unreleased" or "undated TEXT".
function heading(line, text, number) {
    text = substr(line, 4)
    sub(/[ \t]+$/, "", text)
    if (text == "Unreleased")
        return "unreleased"
    if (match(text, /^[^ \t]+ \([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]\)$/)) {
        number = substr(text, 1, length(text) - 13)
        if (is_day(substr(text, length(text) - 10, 4) + 0, substr(text, length(text) - 5, 2) + 0,
                   substr(text, length(text) - 2, 2) + 0))
            return "dated " number " " substr(text, length(text) - 10, 10)
    }
    return "undated " text
}

!objects {
    sub(/\r$/, "")
    what = kind($0)
    if (what == "T" && substr($0, 1, 3) == "## ")
        print "H " heading($0)
    else
        print what (what == "C" ? "" : " " $0)
    next
}

# An object's header, then as many bytes as it says and a newline.
{
    if (NF != 3 || $2 != "blob") {
        print $1, "missing"
        next
    }
    object = $1
    left = $3 + 1
    dated = project = "-"
    fence = ""
    comment = found = 0
    while (left > 0 && (getline line) > 0) {
        left -= length(line) + 1
        sub(/\r$/, "", line)
        if (kind(line) == "T" && !found && substr(line, 1, 3) == "## ") {
            found = 1
            split(heading(line), words, " ")
            if (words[1] == "dated")
                dated = words[2]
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
