#!/usr/bin/env bash
# A MIDI file's tempo drives the held-note pattern as a DAW playing the file would: one note held over sound 56's
# pattern (four steps a beat) steps every 150 ms in a file at 100 BPM and every 93.75 ms at 160 BPM, follows a
# change from one to the other, and --tempo overrides the file.
# Usage: check_tempo.sh RENDER WORK_DIR
set -uo pipefail

render="$1"
work="$2"
here="$(dirname "${BASH_SOURCE[0]}")"

source "$here/../common/checks.sh"

rm -rf "$work"
mkdir -p "$work"

# Two tracks at 480 ticks a quarter: the tempo (600000 us a quarter is 100 BPM, 375000 is 160), and note 45 held
# for 3840 ticks (eight beats).
midi() { # file, the tempo track's length in bytes (its events and its end) as two hex digits, its events
    {
        printf 'MThd\x00\x00\x00\x06\x00\x01\x00\x02\x01\xe0'
        printf "MTrk\\x00\\x00\\x00\\x$2$3\\x00\\xff\\x2f\\x00"
        printf 'MTrk\x00\x00\x00\x0d\x00\x90\x2d\x64\x9e\x00\x80\x2d\x00\x00\xff\x2f\x00'
    } > "$1"
}
midi "$work/100.mid" 0b '\x00\xff\x51\x03\x09\x27\xc0'
midi "$work/160.mid" 0b '\x00\xff\x51\x03\x05\xb8\xd8'
# 100 BPM, then 160 from tick 1920 (four beats, 2.4 s).
midi "$work/change.mid" 13 '\x00\xff\x51\x03\x09\x27\xc0\x8f\x00\xff\x51\x03\x05\xb8\xd8'

near() { # measured ms, expected ms: within 4 %
    awk -v m="$1" -v e="$2" 'BEGIN { exit !(m != "" && m >= e * 0.96 && m <= e * 1.04) }'
}
step() { # file, from, to (seconds)
    python3 "$here/step_period.py" "$1" "$2" "$3"
}
render_file() { # name, then more arguments
    local name="$1"
    shift
    "$render" --sound 56 --tail 0 --out "$work/$name.wav" "$@" > /dev/null
    check "renders $name" test $? -eq 0
}

render_file 100 --midi "$work/100.mid"
render_file 160 --midi "$work/160.mid"
render_file change --midi "$work/change.mid"
render_file override --midi "$work/160.mid" --tempo 100

s100="$(step "$work/100.wav" 0.2 4.5)"
s160="$(step "$work/160.wav" 0.2 2.9)"
check "100 BPM: a step every 150 ms ($s100)" near "$s100" 150
check "160 BPM: a step every 93.75 ms ($s160)" near "$s160" 93.75
before="$(step "$work/change.wav" 0.2 2.3)"
after="$(step "$work/change.wav" 2.5 3.9)"
check "before the tempo change: 150 ms ($before)" near "$before" 150
check "after the tempo change: 93.75 ms ($after)" near "$after" 93.75
override="$(step "$work/override.wav" 0.2 2.9)"
check "--tempo 100 over a 160 BPM file: 150 ms ($override)" near "$override" 150

finish
