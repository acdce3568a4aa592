#!/usr/bin/env bash
# Where and how the renderer writes: a WAV file that another program reads without a complaint, an output path
# that is not a regular file refused and left as it was, a write that fails (the disk full, even at the very
# end) reported with exit status 1 and no file left, and a run short of memory or threads that ends with a
# message and exit status 1 (never an abort) while every file it wrote is complete.
# Usage: check_output.sh RENDER WORK_DIR [SANITIZERS]
set -uo pipefail

render="$1"
work="$2"
# A renderer built with a sanitizer reserves terabytes of address space at its start: no limit on it can hold.
sanitizers="${3:-}"

source "$(dirname "${BASH_SOURCE[0]}")/../common/checks.sh"

rm -rf "$work"
mkdir -p "$work"
short=(--length 0.1 --tail 0)

# sox reads both sample formats without a warning (a float file needs its format chunk's extension).
for bits in 32 24; do
    "$render" "${short[@]}" --bits "$bits" --out "$work/read$bits.wav" > /dev/null
    sox "$work/read$bits.wav" -n stat 2> "$work/sox.txt"
    check "sox reads a $bits-bit render ($(grep -c . "$work/sox.txt") lines)" grep -q "Samples read: *9600" "$work/sox.txt"
    check "sox reads a $bits-bit render without a warning: $(grep WARN "$work/sox.txt")" \
        test -z "$(grep WARN "$work/sox.txt")"
done

refused_target() { # description, the text the message must hold, a test the path still passes, the path
    local what="$1" quoted="$2" still="$3" path="$4"
    "$render" "${short[@]}" --out "$path" > /dev/null 2> "$work/err.txt"
    check "$what: refused with status 1 ($?)" test $? -eq 1
    check "$what: the message says \"$quoted\": $(head -c 200 "$work/err.txt")" grep -q -F -- "$quoted" "$work/err.txt"
    check "$what: left as it was" test "$still" "$path"
}
mkfifo "$work/pipe"
refused_target "a FIFO" "not a regular file" -p "$work/pipe"
# A device of its own (the system's /dev/null would be lost to a renderer that replaced it); only root can make
# one.
if mknod "$work/device" c 1 3 2> /dev/null; then
    refused_target "a device" "not a regular file" -c "$work/device"
    ln -s device "$work/to-device"
    refused_target "a link to a device" "no regular file" -c "$work/to-device"
else
    echo "skipped: a device node (needs root)"
fi
ln -s "$work/nothing-here" "$work/dangling"
refused_target "a link to nothing" "no regular file" -L "$work/dangling"
check "a link to nothing stays empty" test ! -e "$work/nothing-here"

# A link to a regular file is followed: the file it names is replaced, and the link stays a link.
echo "old" > "$work/target.wav"
ln -s target.wav "$work/link.wav"
"$render" "${short[@]}" --out "$work/link.wav" > /dev/null
check "a link to a file: written through" test "$(head -c 4 "$work/target.wav")" = "RIFF"
check "a link to a file: still a link" test -L "$work/link.wav"

# The disk fills: a limit on the file size (with its signal ignored, a write fails as on a full disk) of 32 KB
# fails the render's writes, one of 36 KB only the last flush, which happens as the file closes.
for kb in 32 36; do
    mkdir -p "$work/full$kb"
    (
        trap '' XFSZ
        ulimit -f "$kb"
        "$render" "${short[@]}" --out "$work/full$kb/x.wav" > /dev/null 2> "$work/err.txt"
    )
    check "a file cut at $kb KB: status 1 ($?)" test $? -eq 1
    check "a file cut at $kb KB: the message says so: $(head -c 200 "$work/err.txt")" \
        grep -q "writing .*x.wav failed" "$work/err.txt"
    check "a file cut at $kb KB: nothing left ($(ls "$work/full$kb"))" test -z "$(ls -A "$work/full$kb")"
done

# Too little address space for the threads and memory of many jobs: the run either completes or stops with a
# message and status 1; either way only complete previews are there, and no temporary file.
phrase=(--notes "48:0:0.08:0.85" --length 0.1 --tail 0)
"$render" --sound 0 "${phrase[@]}" --out "$work/one.wav" > /dev/null
size="$(stat -c %s "$work/one.wav")"
while read -r kb jobs; do
    dir="$work/jobs-$kb-$jobs"
    (
        ulimit -v "$kb"
        "$render" --all "$dir" --jobs "$jobs" "${phrase[@]}" > "$work/out.txt" 2> "$work/err.txt"
    )
    status=$?
    check "$jobs jobs in $kb kB: status 0 or 1 ($status: $(tail -c 200 "$work/err.txt"))" test "$status" -le 1
    if [ "$status" -eq 1 ]; then
        check "$jobs jobs in $kb kB: a message" test -s "$work/err.txt"
    fi
    odd="$(find "$dir" -type f ! -size "${size}c" 2> /dev/null | head -3)"
    check "$jobs jobs in $kb kB: every file there is a complete preview ($odd)" test -z "$odd"
    missing="$(grep '\.wav$' "$work/out.txt" | while read -r f; do [ -f "$f" ] || echo "$f"; done)"
    check "$jobs jobs in $kb kB: every listed file is there ($missing)" test -z "$missing"
done < <([ -z "$sanitizers" ] && printf '%s\n' "2000000 64" "500000 16" "250000 32")
[ -n "$sanitizers" ] && echo "skipped: limits on address space (the renderer is built with $sanitizers)"

finish
