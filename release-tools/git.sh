# shellcheck shell=bash
# Sourced by the tools that read the commit (version, source-tarball): git as the
# repository has it, whoever runs the tool. GIT_DIR, GIT_WORK_TREE and the rest
# of git's environment belong to the caller, not to the source; replace refs and
# grafts would rewrite the history, so neither is read. (.git/shallow is read:
# the version says what a cut history cannot tell.) A user's settings that change
# what the commands print (signatures shown, a log encoding, colours) are set
# back.
#
#   git_in FOLDER ARGUMENT...     git -C FOLDER ARGUMENT..., so
for variable in $(compgen -e); do [[ $variable != GIT_* ]] || unset "$variable"; done
export GIT_GRAFT_FILE=/dev/null/grafts # a path nothing can be made at
git_in() {
    local folder=$1
    shift
    git -C "$folder" --no-replace-objects --no-optional-locks -c log.showSignature=false \
        -c i18n.logOutputEncoding=UTF-8 -c color.ui=false "$@"
}
