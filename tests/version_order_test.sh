#!/bin/bash
# Every kind of version sorts as the builds were made, by dpkg or by rpm: a later
# commit above an earlier one, a changed tree above its commit, the release above
# every build before its commit and below every build after it.
#
# Usage: version_order_test.sh dpkg|rpm
set -euo pipefail
# shellcheck source=common.sh # sorts_below comes from here
. "$(dirname "$0")/common.sh"
order=(1.0.0~17.g30e30f1 1.0.0~17.g30e30f1.dirty 1.0.0~18.g0a1b2c3 1.0.0
    1.0.0+0.gd935b0c.dirty 1.0.0+1.g9f8e7d6 1.0.0+1.g9f8e7d6.dirty 1.0.0+2.g1234567
    1.0.0+10.g0000000 1.0.1~1.gffffff0)

tool=$1
for ((i = 0; i + 1 < ${#order[@]}; i++)); do
    sorts_below "${order[i]}" "${order[i + 1]}" "$tool" || {
        echo "$tool sorts ${order[i]} after ${order[i + 1]}"
        exit 1
    }
done
echo "$tool sorts ${#order[@]} versions as they were made"
