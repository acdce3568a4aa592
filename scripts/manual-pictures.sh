#!/usr/bin/env bash
# Makes the manual's pictures from the window as the screenshot tool draws it: the whole window, the window with
# numbered labels that docs/manual.md explains, parts cut out of it, and the panels. Run it after a change to the
# look that is meant (the package test compares docs/pictures with what this script makes now).
# Usage: scripts/manual-pictures.sh [OUTPUT_FOLDER [SCREENSHOT_TOOL]]
#   defaults: docs/pictures, and kavelune-screenshot from the build tree ($KAV_BUILD_DIR or build/)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$root/docs/pictures}"
tool="${2:-${KAV_BUILD_DIR:-$root/build}/tools/kavelune-screenshot}"
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf

for need in "$tool" /usr/bin/convert "$font"; do
    [ -e "$need" ] || { echo "manual-pictures: $need is missing (build the tree; scripts/setup-system.sh)" >&2; exit 1; }
done

tool="$(realpath "$tool")" # it runs in a folder of its own
shots="$(mktemp -d)"
trap 'rm -rf "$shots"' EXIT
(cd "$shots" && "$tool" --all . > /dev/null)
(cd "$shots" && "$tool" --story . > /dev/null)
mkdir -p "$out"

# No time stamps or other metadata, so the same window always gives the same files.
picture() { # target, then convert's input and operations
    local target="$1"
    shift
    /usr/bin/convert "$@" -strip -define png:exclude-chunks=date,time "PNG32:$target"
}

window="$shots/editor-1280x860-mutated.png"
cp "$window" "$out/window.png"
for panel in browser wheels rhythm; do
    cp "$shots/$panel.png" "$out/$panel.png"
done

# Parts of the 1280 x 860 window: the galaxy below its button row, the macro panel, the strip of knobs under it.
picture "$out/galaxy.png" "$window" -crop 762x457+254+151 +repage
picture "$out/knobs.png" "$window" -crop 232x494+1028+114 +repage
picture "$out/knobs-strip.png" "$window" -crop 1006x125+254+625 +repage
# The way back: the galaxy after a walk, and after a click on the trail.
picture "$out/trail-walk.png" "$shots/story-walk.png" -crop 762x457+254+151 +repage
picture "$out/trail-back.png" "$shots/story-back.png" -crop 762x457+254+151 +repage

# Numbered labels: "number x y", the centre of each label in the 1280 x 860 window, beside what it names.
labels=(
    "1 245 31" "2 245 71" "3 1080 32" "4 1166 71" "5 1020 75" "6 205 136"
    "7 299 162" "8 387 162" "9 459 162" "10 516 162" "11 593 162" "12 676 162"
    "13 772 300" "14 536 577" "15 1046 128" "16 1018 594" "17 272 643" "18 30 754"
)
draw=()
for label in "${labels[@]}"; do
    read -r number x y <<< "$label"
    draw+=(-fill '#FFCF99' -stroke '#080B13' -strokewidth 3 -draw "circle $x,$y $((x + 13)),$y")
    # With centred gravity an offset counts from the middle of the picture.
    draw+=(-stroke none -fill '#080B13' -annotate "$(printf '%+d%+d' $((x - 640)) $((y - 430)))" "$number")
done
picture "$out/window-labelled.png" "$window" -font "$font" -pointsize 14 -gravity center "${draw[@]}"

ls "$out"/*.png
