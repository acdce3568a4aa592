#!/usr/bin/env bash
# Runs the hosted LV2 tests against the LV2 folder of the unpacked package.
# Usage: host_lv2.sh LV2_FOLDER HOST_TESTS
set -euo pipefail
folder="$1"
host_tests="$2"

# The framework's LV2 host also scans the system folders, and the first bundle with the instrument's URI wins:
# an installed copy would be tested instead of the package's.
for system in /usr/lib/lv2 /usr/local/lib/lv2; do
    if [ -e "$system/KAVELUNE.lv2" ]; then
        echo "$system/KAVELUNE.lv2 is installed and would shadow the package under test; remove it first"
        exit 1
    fi
done
[ -f "$folder/KAVELUNE.lv2/manifest.ttl" ] || { echo "no LV2 bundle in $folder"; exit 1; }

KAV_LV2_FOLDER="$folder" exec "$host_tests" --gtest_filter='*/EveryFormat.*/LV2'
