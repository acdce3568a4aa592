#!/usr/bin/env bash
# Checks the packaged LV2 bundle's metadata with the LV2 specification's own validator (lv2_validate, from lv2-dev,
# which runs sord_validate from sordi) and for the identity it states: the author's e-mail as a mailto: address and
# the GPL as the licence.
# Usage: check_lv2.sh WORK_DIR   (WORK_DIR as left by build_package.sh)
set -uo pipefail

work="$1"
bundle="$work/root/usr/lib/lv2/KAVELUNE.lv2"
source "$(dirname "${BASH_SOURCE[0]}")/../common/checks.sh"

for tool in lv2_validate sord_validate; do
    command -v "$tool" > /dev/null || { echo "FAIL: $tool is missing (scripts/setup-system.sh installs it)"; exit 1; }
done

report="$(lv2_validate "$bundle"/*.ttl 2>&1)"
grep -E '^(error|warning)' <<< "$report"
summary="$(grep -E '^Found [0-9]+ errors' <<< "$report")"
check "lv2_validate checked the bundle ($summary)" test -n "$summary"
check "lv2_validate finds no error" test "$(grep -c '^error' <<< "$report")" -eq 0 -a "${summary#Found 0 errors}" != "$summary"

check "the author's e-mail is a mailto: address" grep -q -E 'foaf:mbox <mailto:[^@>]+@[^>]+>' "$bundle/dsp.ttl"
check "the plug-in names the GPL as its licence" grep -q -E 'doap:license <[^>]*GPL-3\.0-or-later>' "$bundle/dsp.ttl"

finish
