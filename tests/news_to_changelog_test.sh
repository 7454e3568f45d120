#!/bin/bash
# packaging/news-to-changelog writes the news as the changelog of the version
# built, and refuses news that does not agree with it: a release still called
# Unreleased, Unreleased below a release, no section for the release, no news.
# Each case: the version, the news's section headings (a "- An item." under
# each), and the changelog's entry lines expected, or the refusal; then the
# first entry's first item, which says what kind of build one without news of
# its own is.
#
# Usage: news_to_changelog_test.sh SOURCE_DIR
set -euo pipefail
convert=$1/packaging/news-to-changelog
# shellcheck source=common.sh # the scratch folder and fail come from here
. "$(dirname "$0")/common.sh"
export SOURCE_DATE_EPOCH=1797379200

while IFS='|' read -r version headings expected item; do
    printf '# blankpbm news\n' >"$scratch/NEWS.md"
    IFS=';' read -r -a sections <<<"$headings"
    for heading in "${sections[@]}"; do
        printf '\n## %s\n\n- An item.\n' "$heading" >>"$scratch/NEWS.md"
    done
    echo "$version" >"$scratch/version"
    rm -f "$scratch/changelog"
    what="$version from news '$headings'"
    if out=$("$convert" "$scratch/NEWS.md" "$scratch/version" "Someone <someone@example.org>" \
        "$scratch/changelog" 2>&1); then
        got=$(grep '^blankpbm ' "$scratch/changelog" | paste -sd ';')
        [ "$got" = "$expected" ] || fail "$what: $got, not $expected"
        got=$(grep -m 1 '^  \* ' "$scratch/changelog")
        [ "$got" = "  * $item" ] || fail "$what: its first item is '$got', not '  * $item'"
    else
        [[ $expected == refused:* ]] || fail "$what: refused: $out"
        grep -qF -- "${expected#refused: }" <<<"$out" || fail "$what: no '${expected#refused: }' in: $out"
        [ ! -e "$scratch/changelog" ] || fail "$what: refused, but a changelog was written"
    fi
done <<'TABLE'
1.0.0~3.gabc1234|Unreleased|blankpbm (1.0.0~3.gabc1234) UNRELEASED; urgency=medium|An item.
1.0.0|1.0.0 (2026-12-20)|blankpbm (1.0.0) unstable; urgency=medium|An item.
1.0.0~4.gabc1234|1.0.0 (2026-12-20)|blankpbm (1.0.0~4.gabc1234) UNRELEASED; urgency=medium|An item.
1.0.0+2.gabc1234|Unreleased;1.0.0 (2026-12-20)|blankpbm (1.0.0+2.gabc1234) UNRELEASED; urgency=medium;blankpbm (1.0.0) unstable; urgency=medium|An item.
1.0.0+1.gabc1234|1.0.0 (2026-12-20)|blankpbm (1.0.0+1.gabc1234) UNRELEASED; urgency=medium;blankpbm (1.0.0) unstable; urgency=medium|A development build after 1.0.0.
1.0.0+unknown.gabc1234|1.0.0 (2026-12-20)|blankpbm (1.0.0+unknown.gabc1234) UNRELEASED; urgency=medium;blankpbm (1.0.0) unstable; urgency=medium|A build of a commit that its clone cannot place: 1.0.0 or after it.
1.0.1~9.gabc1234|Unreleased;1.0.0 (2026-12-20)|blankpbm (1.0.1~9.gabc1234) UNRELEASED; urgency=medium;blankpbm (1.0.0) unstable; urgency=medium|An item.
1.0.0|Unreleased|refused: still calls the news of release 1.0.0 Unreleased
1.0.0+1.gabc1234|1.0.0 (2026-12-20);Unreleased|refused: has Unreleased below a release
1.0.0~5.gabc1234|0.9.0 (2026-01-01)|refused: starts with 0.9.0, not with the news of 1.0.0~5.gabc1234
1.0.0|0.9.0 (2026-01-01)|refused: has no section for release 1.0.0
1.0.0~5.gabc1234|Unreleased;1.0.0 (2026-12-20)|refused: presents 1.0.0 as released below newer news
1.0.0||refused: has no news
1.0.0~5.gabc1234|1.0.0 (soon)|refused: has the heading '## 1.0.0 (soon)', which dates nothing: a release's heading is '## N (YYYY-MM-DD)'
1.0.0~5.gabc1234|1.0.0 (2026-13-45)|refused: has the heading '## 1.0.0 (2026-13-45)', which dates nothing
1.0.0~5.gabc1234|1.0.0 (2027-02-29)|refused: has the heading '## 1.0.0 (2027-02-29)', which dates nothing
1.0.1~9.gabc1234|Unreleased;1.0.0 (2026-12-20) (x)|refused: has the heading '## 1.0.0 (2026-12-20) (x)', which dates nothing
1.0.0|1.0.0 (2028-02-29)|blankpbm (1.0.0) unstable; urgency=medium|An item.
1.0.0~5.gabc1234| 1.0.0 (2026-12-20)|refused: has the heading '##  1.0.0 (2026-12-20)', which dates nothing
1.0.0.dirty|1.0.0 (2026-12-20)|blankpbm (1.0.0.dirty) UNRELEASED; urgency=medium;blankpbm (1.0.0) unstable; urgency=medium|The source of 1.0.0, changed.
TABLE

# Markdown as it shows: an item's lines and a fenced block's go with the item; a
# heading in a fenced block or an HTML comment is none; a CR at a line's end is
# no part of it (a fence closed by a CRLF line closes it).
printf '%s\r\n' "# blankpbm news" "" "<!--" "## 1.0.0 (2026-12-20)" "-->" "## Unreleased" "" \
    "- An item, with an example:" "" "  \`\`\`" "  ## 1.0.0 (2026-12-20)" "  \`\`\`" "" "  and more." \
    >"$scratch/NEWS.md"
echo 1.0.0~3.gabc1234 >"$scratch/version"
"$convert" "$scratch/NEWS.md" "$scratch/version" "Someone <someone@example.org>" "$scratch/changelog"
expected=$(printf '%s\n' "blankpbm (1.0.0~3.gabc1234) UNRELEASED; urgency=medium" "" \
    "  * An item, with an example:" "    \`\`\`" "    ## 1.0.0 (2026-12-20)" "    \`\`\`" "    and more." "" \
    " -- Someone <someone@example.org>  $(date -u -R -d @$SOURCE_DATE_EPOCH)")
[ "$(cat "$scratch/changelog")" = "$expected" ] || fail "an item with a fenced block, in CRLF news:
$(diff <(echo "$expected") "$scratch/changelog")"
# NEWS.md a symlink: the version reads the link, not what it points to, so the
# changelog refuses it rather than read another text.
mv "$scratch/NEWS.md" "$scratch/news.md"
ln -s news.md "$scratch/NEWS.md"
! out=$("$convert" "$scratch/NEWS.md" "$scratch/version" "Someone <someone@example.org>" "$scratch/changelog" 2>&1) &&
    grep -q "NEWS.md is a symlink" <<<"$out" || fail "a symlinked NEWS.md: $out"
echo "each version's changelog as its news says, and each disagreement refused"
