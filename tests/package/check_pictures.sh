#!/usr/bin/env bash
# Checks that the manual's pictures are the window as the screenshot tool draws it today: scripts/manual-pictures.sh
# makes them anew and every stored picture must match its new one pixel for pixel, with none missing or left over;
# and every picture the manual and the README show is stored.
# Usage: check_pictures.sh SOURCE_DIR SCREENSHOT_TOOL WORK_DIR
set -uo pipefail

source_dir="$1"
tool="$2"
work="$3"
stored="$source_dir/docs/pictures"
source "$(dirname "${BASH_SOURCE[0]}")/../common/checks.sh"

rm -rf "$work"
mkdir -p "$work"
if ! "$source_dir/scripts/manual-pictures.sh" "$work" "$tool" > /dev/null; then
    echo "FAIL: scripts/manual-pictures.sh makes the pictures"
    exit 1
fi

fresh_names="$(cd "$work" && ls -- *.png)"
stored_names="$(cd "$stored" && ls -- *.png)"
check "docs/pictures holds the pictures the script makes, no more, no fewer" test "$fresh_names" = "$stored_names"
for name in $fresh_names; do
    [ -f "$stored/$name" ] || continue
    # The number of pixels that differ; compare fails outright on pictures of different sizes.
    differing="$(compare -metric AE "$stored/$name" "$work/$name" null: 2>&1)"
    check "docs/pictures/$name is the window as drawn today (differing pixels: $differing)" test "$differing" = 0
done

for page in docs/manual.md README.md; do
    shown="$(grep -o -E '\]\([a-z/]*pictures/[^)]+\.png\)' "$source_dir/$page" | sed -E 's/^\]\(//; s/\)$//' | sort -u)"
    check "$page shows pictures" test -n "$shown"
    for picture in $shown; do
        check "$page shows $picture, which is stored" test -f "$(dirname "$source_dir/$page")/$picture"
    done
done

if [ "$failed" -gt 0 ]; then
    echo "After a change to the look that is meant: ./scripts/manual-pictures.sh, then look at docs/pictures"
fi
finish
