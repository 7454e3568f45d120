#!/bin/bash
# release-tools/buildinfo describes a release's folder: its version and time from
# the source tarball (not from a binary tarball beside it), each file's sum and
# size as SHA256SUMS and the folder hold them, and the installed versions of the
# packages that build it; a folder that is no release's, or whose files no longer
# match its sums, is refused.
#
# Usage: buildinfo_test.sh SOURCE_DIR
set -euo pipefail
buildinfo=$1/release-tools/buildinfo
# shellcheck source=common.sh # the scratch folder and fail come from here
. "$(dirname "$0")/common.sh"

release=$scratch/release
mkdir -p "$release" "$scratch/blankpbm-2.3.4"
echo 1797379200 >"$scratch/blankpbm-2.3.4/.tarball-time"
echo 2.3.4 >"$scratch/blankpbm-2.3.4/.tarball-version"
tar -czf "$release/blankpbm-2.3.4.tar.gz" -C "$scratch" blankpbm-2.3.4
printf 'a binary\n' >"$release/blankpbm-2.3.4-linux-x86_64.tar.gz"
printf 'a package, longer\n' >"$release/blankpbm_2.3.4_amd64.deb"
(cd "$release" && sha256sum -- * >SHA256SUMS)

info=$("$buildinfo" "$release")
for line in "Version: 2.3.4" ' SOURCE_DATE_EPOCH="1797379200"' "Installed-Build-Depends:"; do
    grep -qxF -- "$line" <<<"$info" || fail "no '$line' in: $info"
done
while read -r sum name; do
    grep -qxF " $sum $(stat -c %s "$release/$name") $name" <<<"$info" ||
        fail "$name is not listed with its sum and size: $info"
done <"$release/SHA256SUMS"
for package in libc6 binutils dpkg tar gzip; do
    grep -qxE " $package \(= $(dpkg-query -W -f='${Version}' "$package" | sed 's/[.+]/\\&/g')\),?" <<<"$info" ||
        fail "$package is not listed at its installed version: $info"
done
last=$(tail -n 1 <<<"$info")
[[ $last == " "*" (= "*")" ]] || fail "the last line is not a package without a comma: $last"

# Sums that no longer describe the files are refused: a file changed after its
# sum, a listed file missing, and no sums at all.
cp "$release/blankpbm_2.3.4_amd64.deb" "$scratch/kept"
while IFS='|' read -r change message; do
    eval "$change"
    ! said=$("$buildinfo" "$release" 2>&1) && grep -q "$message" <<<"$said" ||
        fail "$change: $said"
    cp "$scratch/kept" "$release/blankpbm_2.3.4_amd64.deb"
done <<'TABLE'
echo changed >>"$release/blankpbm_2.3.4_amd64.deb"|blankpbm_2.3.4_amd64.deb: FAILED
rm "$release/blankpbm_2.3.4_amd64.deb"|blankpbm_2.3.4_amd64.deb: FAILED open or read
rm "$release/SHA256SUMS"|holds no SHA256SUMS
TABLE
echo "the release's version, time, files and packages described; sums that do not match, or none, refused"
