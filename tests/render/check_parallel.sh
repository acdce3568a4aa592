#!/usr/bin/env bash
# Renders every factory preview (short ones) serially and with four workers and compares the files byte for byte,
# then checks a few against sounds rendered one at a time, a worker's failure, and --version.
# Usage: check_parallel.sh RENDER WORK_DIR VERSION
set -uo pipefail

render="$1"
work="$2"
version="$3"

source "$(dirname "${BASH_SOURCE[0]}")/../common/checks.sh"

rm -rf "$work"
mkdir -p "$work"
# Short notes that overlap and end inside the length, so attacks, releases and the tail all land in the files.
phrase=(--notes "48:0:0.08:0.85,55:0.03:0.1:0.7" --length 0.15 --tail 0.05)

"$render" --all "$work/serial" --jobs 1 "${phrase[@]}" > "$work/serial.txt" 2> "$work/serial.err"
check "a serial run succeeds" test $? -eq 0
"$render" --all "$work/parallel" --jobs 4 "${phrase[@]}" > "$work/parallel.txt" 2> "$work/parallel.err"
check "a run with four workers succeeds" test $? -eq 0

count="$(find "$work/serial" -name '*.wav' | wc -l)"
check "the serial run wrote 96 previews ($count)" test "$count" -eq 96
check "both runs wrote the same file names" \
    diff <(cd "$work/serial" && ls) <(cd "$work/parallel" && ls)
differing=0
for f in "$work/serial"/*.wav; do
    cmp -s "$f" "$work/parallel/$(basename "$f")" || differing=$((differing + 1))
done
check "every parallel preview equals the serial one byte for byte ($differing differ)" test "$differing" -eq 0
check "both runs list the files in the same order" \
    diff <(sed "s|$work/serial|DIR|" "$work/serial.txt") <(sed "s|$work/parallel|DIR|" "$work/parallel.txt")

# A preview is exactly the sound rendered on its own, whatever a worker rendered before it.
for sound in 0 47 95; do
    "$render" --sound "$sound" "${phrase[@]}" --out "$work/single.wav" > /dev/null
    preview="$(ls "$work/serial" | grep "^$(printf '%02d' "$sound") ")"
    check "preview $sound equals the sound rendered alone" cmp -s "$work/single.wav" "$work/serial/$preview"
done

# A worker that cannot write its file stops the run with the reason, instead of hanging or half-succeeding.
mkdir -p "$work/blocked"
blocked="$(ls "$work/serial" | grep '^00 ')"
mkdir "$work/blocked/$blocked"
"$render" --all "$work/blocked" --jobs 4 "${phrase[@]}" > /dev/null 2> "$work/blocked.err"
check "a failed preview fails the run" test $? -eq 1
check "the failure names the file" grep -q -F "$blocked: it is a folder" "$work/blocked.err"

"$render" --all "$work/none" --jobs 0 > /dev/null 2>&1
check "--jobs 0 is refused" test $? -eq 1
check "--version prints the version" test "$("$render" --version)" = "kavelune-render $version"

finish
