#!/usr/bin/env bash
# Measures what the open window costs: runs the standalone app under a virtual X display with no audio
# device, lets it settle, and reports the app's CPU time as a percentage of one core over 10 s:
# idle at the opening size, idle at the largest size, while the galaxy is dragged, and with PERFORM open.
# Timing on a shared machine varies, so this is a measurement, not a test.
#   scripts/measure-window-cpu.sh [path to the standalone app]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
app="${1:-${KAV_BUILD_DIR:-$root/build}/KAVELUNE_artefacts/Release/Standalone/KAVELUNE}"
seconds="${KAV_MEASURE_SECONDS:-10}"
settle="${KAV_SETTLE_SECONDS:-4}"

if [ ! -x "$app" ]; then
    echo "No standalone app at $app; build it first (./scripts/build.sh)." >&2
    exit 1
fi

missing=()
for p in xvfb xauth xdotool; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

work="$(mktemp -d)"
xvfb_pid=""
app_pid=""
cleanup()
{
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The standalone keeps its settings in ~/.config/KAVELUNE.settings: a throw-away home whose audio setup
# names no device, so the app opens none and the host never calls the audio callback.
export HOME="$work/home"
mkdir -p "$HOME/.config"
cat > "$HOME/.config/KAVELUNE.settings" << 'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="ALSA" audioOutputDeviceName="" audioInputDeviceName=""/>
  </VALUE>
  <VALUE name="shouldMuteInput" val="1"/>
</PROPERTIES>
EOF

# A free display number.
display=99
while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do
    display=$((display + 1))
done
Xvfb ":$display" -screen 0 2400x1600x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
for _ in $(seq 50); do
    xdotool getmouselocation > /dev/null 2>&1 && break
    sleep 0.1
done

"$app" > "$work/app.log" 2>&1 &
app_pid=$!

window=""
for _ in $(seq 100); do
    window="$(xdotool search --pid "$app_pid" --onlyvisible --name KAVELUNE 2>/dev/null | head -n 1 || true)"
    [ -n "$window" ] && break
    sleep 0.1
done
if [ -z "$window" ]; then
    echo "The app opened no window; its output:" >&2
    cat "$work/app.log" >&2
    exit 1
fi

ticks="$(getconf CLK_TCK)"
cpu_ticks()
{
    # utime + stime: fields 14 and 15, counted after the command name, which may hold blanks.
    local stat
    stat="$(cat "/proc/$app_pid/stat")"
    stat="${stat##*) }"
    awk '{ print $12 + $13 }' <<< "$stat"
}

# Percent of one core over the measuring time; the optional command runs meanwhile.
measure()
{
    local label="$1"
    shift
    sleep "$settle"
    local before after
    before="$(cpu_ticks)"
    local start end
    start="$(date +%s.%N)"
    if [ $# -gt 0 ]; then
        "$@"
    else
        sleep "$seconds"
    fi
    end="$(date +%s.%N)"
    after="$(cpu_ticks)"
    awk -v a="$after" -v b="$before" -v t="$ticks" -v s="$start" -v e="$end" -v l="$label" \
        'BEGIN { printf "%-34s %6.1f %% of one core\n", l, 100 * (a - b) / t / (e - s) }'
}

# Editor coordinates to screen coordinates: the window's content lies inside its border, under its title bar.
# Both are found from the window's size at opening, when the editor is 1280 x 860.
eval "$(xdotool getwindowgeometry --shell "$window")"
border=$(((WIDTH - 1280) / 2))
title=$((HEIGHT - 860 - 2 * border))
origin()
{
    eval "$(xdotool getwindowgeometry --shell "$window")"
    ox=$((X + border))
    oy=$((Y + border + title))
    editor_size="$((WIDTH - 2 * border)) x $((HEIGHT - 2 * border - title))"
}

size_window()
{
    xdotool windowsize "$window" "$(($1 + 2 * border))" "$(($2 + 2 * border + title))"
    sleep 1
    origin
}

drag_galaxy()
{
    # Circles around the galaxy's centre (at the opening size it lies at 635, 361 in the editor).
    local cx=$((ox + 635)) cy=$((oy + 361))
    xdotool mousemove "$cx" "$cy" mousedown 1
    local end=$((SECONDS + seconds)) i=0
    while [ $SECONDS -lt $end ]; do
        local x y
        x=$(awk -v i="$i" -v c="$cx" 'BEGIN { printf "%d", c + 120 * cos(i / 8) }')
        y=$(awk -v i="$i" -v c="$cy" 'BEGIN { printf "%d", c + 120 * sin(i / 8) }')
        xdotool mousemove "$x" "$y"
        sleep 0.016
        i=$((i + 1))
    done
    xdotool mouseup 1
}

origin
echo "window at ${editor_size} (border ${border}, title bar ${title})"
# Keep the pointer off the window while idle: hovering changes highlights and shows tooltips.
xdotool mousemove 2390 1590

echo "KAVELUNE standalone, no audio device, ${seconds} s per figure ($(nproc) cores):"
measure "idle at 1280 x 860"
drag() { drag_galaxy; }
measure "dragging the galaxy at 1280 x 860" drag
xdotool mousemove 2390 1590
# PERFORM lies at (637, 117, 78, 27) at the opening size.
xdotool mousemove $((ox + 676)) $((oy + 130)) click 1
xdotool mousemove 2390 1590
measure "PERFORM open at 1280 x 860"
xdotool mousemove $((ox + 676)) $((oy + 130)) click 1
xdotool mousemove 2390 1590
size_window 1700 1120
echo "window at ${editor_size}"
measure "idle at 1700 x 1120"
