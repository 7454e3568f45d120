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
#   git cat-file --batch="SEPARATOR %(objectname) %(objecttype) %(objectsize)" <blobs |
#       awk -v objects=SEPARATOR -f news.awk
#       a record an object: "OBJECT N PROJECT", N the release its first heading
#       dates and PROJECT the number its first "project(blankpbm VERSION ...)"
#       line names, "-" for none; "OBJECT missing" for one git could not read,
#       and then status 3. SEPARATOR (letters and digits) starts each object's
#       header, so that the object is cut from the stream whole; no file may
#       hold it. A stream cut short ends it with status 2.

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

BEGIN {
    if (objects != "")
        RS = objects
}

objects == "" {
    sub(/\r$/, "")
    what = kind($0)
    if (what == "T" && substr($0, 1, 3) == "## ")
        print "H " heading($0)
    else
        print what (what == "C" ? "" : " " $0)
    next
}

# The first heading of a file's text, or "": read from its first 4 KiB, where a
# heading is found, else from the whole.
function first_heading(text, part, lines, count, i, line) {
    for (part = 4096; ; part = length(text)) {
        fence = ""
        comment = 0
        count = split(substr(text, 1, part), lines, "\n")
        if (part < length(text))
            count-- # the last line may go on
        for (i = 1; i <= count; i++) {
            line = lines[i]
            sub(/\r$/, "", line)
            if (kind(line) == "T" && substr(line, 1, 3) == "## ")
                return heading(line)
        }
        if (part >= length(text))
            return ""
    }
}

# The number the first line "project(blankpbm VERSION N ..." names, or "-".
function project_number(text, at, line, words) {
    text = "\n" text
    while ((at = index(text, "\nproject(blankpbm VERSION ")) > 0) {
        text = substr(text, at + 1)
        line = substr(text, 1, index(text "\n", "\n") - 1)
        if (line ~ /^project\(blankpbm VERSION [0-9.]+ /) {
            split(line, words, " ")
            return words[3]
        }
    }
    return "-"
}

# Lines "NAME missing", which git writes without a separator, each after the
# object before it.
function missing(text, lines, count, i) {
    count = split(text, lines, "\n")
    for (i = 1; i <= count; i++)
        if (lines[i] != "") {
            print lines[i]
            lost = 1
        }
}

# An object's record: its header (" OBJECT TYPE SIZE"), a newline, SIZE bytes
# and a newline.
NR == 1 {
    missing($0)
    next
}
{
    newline = index($0, "\n")
    split(substr($0, 1, newline - 1), header, " ")
    if (newline == 0 || header[2] != "blob" || length($0) < newline + header[3] + 1) {
        print "news.awk: git's objects were cut short at " header[1] > "/dev/stderr"
        exit 2
    }
    text = substr($0, newline + 1, header[3])
    missing(substr($0, newline + header[3] + 2))
    split(first_heading(text), words, " ")
    print header[1], (words[1] == "dated" ? words[2] : "-"), project_number(text)
}

END {
    if (lost)
        exit 3
}
