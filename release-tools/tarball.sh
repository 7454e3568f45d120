# shellcheck shell=bash
# Sourced by what makes or reads a source tarball: the files it adds to the
# commit's, where it is among a release's files, and how its version is read.
#
#   tarball_adds                 the files the tarball adds, an array
#   tarball_version TARBALL      the version it carries
#   release_tarball FOLDER       the source tarball among a release's files
# shellcheck disable=SC2034 # read by the scripts that source this one
tarball_adds=(.tarball-listing .tarball-manifest .tarball-time .tarball-version blankpbm.spec)
tarball_version() {
    tar -xzOf "$1" --wildcards '*/.tarball-version' | head -n 1
}
# blankpbm-V.tar.gz, beside the binaries' blankpbm-V-linux-*.tar.gz.
release_tarball() {
    local file
    for file in "$1"/blankpbm-*.tar.gz; do
        [[ ${file##*/} == *-linux-* ]] || [ ! -f "$file" ] || echo "$file"
    done
}
