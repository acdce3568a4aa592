#!/usr/bin/env bash
# The renderer's numbers as --help documents them: the ends of every range are accepted, a step beyond them and
# anything that is no plain number is refused with a message naming it and exit status 1 (never an abort), and
# no file is left behind.
# Usage: check_limits.sh RENDER WORK_DIR
set -uo pipefail

render="$1"
work="$2"

source "$(dirname "${BASH_SOURCE[0]}")/../common/checks.sh"

rm -rf "$work"
mkdir -p "$work"
"$render" --help > "$work/help.txt"

# A render that plays nothing, so that accepting a number costs no time.
nothing=(--length 0 --tail 0 --out "$work/nothing.wav")

accepted() { # description, then the arguments
    local what="$1"
    shift
    "$render" "$@" > "$work/out.txt" 2> "$work/err.txt"
    check "accepted: $what" test $? -eq 0
}

refused() { # the text the message must quote, then the arguments
    local quoted="$1"
    shift
    rm -f "$work/refused.wav"
    "$render" "$@" --out "$work/refused.wav" > /dev/null 2> "$work/err.txt"
    local status=$?
    check "refused with status 1: $* ($status)" test "$status" -eq 1
    check "the message names \"$quoted\": $(head -c 200 "$work/err.txt")" grep -q -F -- "$quoted" "$work/err.txt"
    check "no file written: $*" test ! -e "$work/refused.wav"
}

help_gives() { grep -F -- "$1" "$work/help.txt" | grep -q -F -- "$2"; }

# option, lowest, highest, just below, just above
while read -r option lowest highest below above; do
    check "--help gives $option as $lowest..$highest" help_gives "$option" "$lowest..$highest"
    accepted "$option $lowest" "$option" "$lowest" "${nothing[@]}"
    refused "\"$below\"" "$option" "$below" "${nothing[@]}"
    refused "\"$above\"" "$option" "$above" "${nothing[@]}"
    for junk in nan inf -inf 1e3 0x10 12abc "" .; do
        refused "\"$junk\"" "$option" "$junk" "${nothing[@]}"
    done
done << 'TABLE'
--rate 8000 192000 7999.9 192000.1
--block 1 65536 0 65537
--tail 0 600 -0.1 600.1
--length 0 3600 -0.1 3600.1
--tempo 70 220 69.9 220.1
--jobs 1 1024 0 1025
TABLE
accepted "--rate 192000" --rate 192000 "${nothing[@]}"
accepted "--block 65536" --block 65536 "${nothing[@]}"
accepted "--tempo 220" --tempo 220 "${nothing[@]}"
refused '"1.5"' --block 1.5
refused '"44100.5"' --rate 44100.5 "${nothing[@]}"
refused '"2.5"' --all "$work/previews" --jobs 2.5
refused '"24.0"' --bits 24.0

# Notes: every field at both ends of its range, then each just beyond.
check "--help gives the notes' ranges" grep -q -F "note 0..127, start 0..3600" "$work/help.txt"
check "--help gives the velocity's range" grep -q -F "velocity 0.004..1" "$work/help.txt"
accepted "notes at the ends of every range" --notes "0:0:0.001:0.004,127:3600:3600:1" "${nothing[@]}"
accepted "a note whose end is at 3600 s" --notes "60:1800:1800" --length 0 --tail 0 --out "$work/nothing.wav"
refused '"50000"' --notes 60:50000:1
refused '"nan"' --notes 60:nan:1
refused '"inf"' --notes 60:0:inf
refused '"128:0:1"' --notes 128:0:1
refused '"60:-1:1"' --notes 60:-1:1
refused '"60:0:0"' --notes 60:0:0
refused '"60:0:3600.1"' --notes 60:0:3600.1
refused '"60:0:1:0"' --notes 60:0:1:0
refused '"60:0:1:0.003"' --notes 60:0:1:0.003
refused '"60:0:1:1.01"' --notes 60:0:1:1.01
refused '"99999999999:0:1"' --notes 99999999999:0:1
refused "3600 s" --notes 60:3000:700
refused "99999999999" --sound 99999999999

# A 37-byte MIDI file whose only note starts at tick 0x0FFFFFFF: 16 days in.
printf 'MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60MTrk\x00\x00\x00\x0f\xff\xff\xff\x7f\x90\x3c\x64\x00\x80\x3c\x00\x00\xff\x2f\x00' \
    > "$work/far.mid"
refused "3600 s" --midi "$work/far.mid"
accepted "the same file's start, with a length" --midi "$work/far.mid" --length 0.5 --tail 0 --out "$work/far.wav"
head -c $((16 * 1024 * 1024 + 1)) /dev/zero > "$work/huge.mid"
refused "16 MB" --midi "$work/huge.mid"

# Tunings: files that are no Scala scale or mapping are refused with the reason, before anything is written.
printf 'Twelve\n12\n100.0\n200.0\n300.0\n400.0\n500.0\n600.0\n700.0\n800.0\n900.0\n1000.0\n1100.0\n2/1\n' \
    > "$work/twelve.scl"
printf 'Just major\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2/1\n' > "$work/major.scl"
printf 'Words\n1\nfifth\n' > "$work/words.scl"
printf 'Short\n3\n100.0\n200.0\n' > "$work/short.scl"
printf '1\n0\n127\n60\n69\n440\n0\nx\n' > "$work/silent.kbm"
printf '0\n0\n127\n60\n69\nnan\n0\n' > "$work/nan.kbm"
{ printf 'Big\n1\n2/1\n'; head -c 70000 /dev/zero | tr '\0' '!'; } > "$work/big.scl"
refused "not a ratio or a number of cents" --scale "$work/words.scl" "${nothing[@]}"
refused "note count is 3" --scale "$work/short.scl" "${nothing[@]}"
refused "larger than 64 KB" --scale "$work/big.scl" "${nothing[@]}"
refused "does not exist" --scale "$work/missing.scl" "${nothing[@]}"
refused "reference note 69 silent" --scale "$work/major.scl" --kbm "$work/silent.kbm" "${nothing[@]}"
refused "reference frequency" --kbm "$work/nan.kbm" "${nothing[@]}"
refused "not a ratio or a number of cents" --scale "$work/words.scl" --all "$work/tuned-previews"
check "no preview folder for a refused tuning" test ! -e "$work/tuned-previews"

# Twelve equal steps from a file play exactly the standard tuning; another scale plays something else.
tuned() { # name, then more arguments
    local name="$1"
    shift
    "$render" --sound 7 --notes 50:0:0.3,57:0.1:0.3,64:0.2:0.3 --tail 0.2 --out "$work/$name.wav" "$@" > /dev/null
}
tuned standard && tuned twelve --scale "$work/twelve.scl" && tuned major --scale "$work/major.scl"
check "twelve equal steps from a file render exactly the standard tuning" cmp -s "$work/standard.wav" "$work/twelve.wav"
check "another scale renders another sound" test -n "$(cmp "$work/standard.wav" "$work/major.wav" 2>&1)"

finish
