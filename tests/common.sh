# Sourced by the tests written in bash: a scratch folder, removed when the test
# ends however it ends, and fail, which says what went wrong and fails the test.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "$@"
    exit 1
}
