#!/bin/bash
# A plain configure on a machine without GoogleTest builds the command and says
# the tests were left out; asking for the tests there fails.
#
# Usage: configure_test.sh SOURCE_DIR
set -euo pipefail
source=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
no_gtest=-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON

out=$(cmake -S "$source" -B "$scratch/plain" "$no_gtest" 2>&1) ||
    { echo "a plain configure failed:"; echo "$out"; exit 1; }
grep -q 'GoogleTest not found: building blankpbm without its tests' <<<"$out" ||
    { echo "no word that the tests were left out:"; echo "$out"; exit 1; }
cmake --build "$scratch/plain" >/dev/null
[ "$("$scratch/plain/blankpbm" -plain 1 1)" = "$(printf 'P1\n1 1\n0')" ] ||
    { echo "the command built without tests gives the wrong image"; exit 1; }

if cmake -S "$source" -B "$scratch/asked" -DBUILD_TESTING=ON "$no_gtest" >/dev/null 2>&1; then
    echo "-DBUILD_TESTING=ON configured without GoogleTest"
    exit 1
fi
echo "without GoogleTest: the command alone, or a failure when tests are asked for"
