#!/usr/bin/env bash
# The renderer writes the WAV file as it renders: a long render takes no more memory than a short one.
# Usage: check_memory.sh RENDER WORK_DIR
set -uo pipefail

render="$1"
work="$2"

source "$(dirname "${BASH_SOURCE[0]}")/../common/checks.sh"

rm -rf "$work"
mkdir -p "$work"

# Peak resident memory in kB of a render of the given length.
peak() {
    /usr/bin/time -f %M -o "$work/peak.txt" "$render" --sound 56 --notes 45:0:1 --length "$1" --tail 0 \
        --out "$work/render.wav" > /dev/null 2>&1 || return 1
    cat "$work/peak.txt"
}

short="$(peak 1)"
check "a render of 1 s succeeds" test -n "$short"
# 160 s of stereo 32-bit float at 48 kHz is 61 MB of samples.
long="$(peak 160)"
check "a render of 160 s succeeds" test -n "$long"
size="$(stat -c %s "$work/render.wav")"
check "the long render wrote all its samples ($size bytes)" test "$size" -ge $((160 * 48000 * 2 * 4))
echo "peak memory: ${short:-?} kB for 1 s, ${long:-?} kB for 160 s"
check "the long render's peak memory is within 8 MB of the short one's" \
    test "$((${long:-0} - ${short:-0}))" -lt 8192

finish
