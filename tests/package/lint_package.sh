#!/usr/bin/env bash
# Runs lintian on the package as a Debian maintainer would: every tag shown, pedantic and informational ones too;
# errors and warnings fail the check, the other tags are only listed.
# Usage: lint_package.sh WORK_DIR   (WORK_DIR as left by build_package.sh)
set -uo pipefail

work="$1"
source "$(dirname "${BASH_SOURCE[0]}")/../common/checks.sh"

packages=("$work"/out/*.deb)
[ -f "${packages[0]}" ] || { echo "FAIL: no package in $work/out"; exit 1; }

# lintian warns when run as root, which CI does; that line is not a tag.
report="$(lintian --pedantic --display-info --display-experimental --fail-on none "${packages[0]}" 2>&1)"
status=$?
echo "$report"
check "lintian ran (exit status $status)" test "$status" -eq 0
errors="$(grep -c '^E: ' <<< "$report")"
warnings="$(grep -c '^W: ' <<< "$report")"
check "lintian reports no error ($errors)" test "$errors" -eq 0
check "lintian reports no warning ($warnings)" test "$warnings" -eq 0

finish
