#!/usr/bin/env bash
# Times kavelune-render on MIDI files whose every note event sits at tick 0 (the densest a file can be), of
# 128 KB, 1 MB and 16 MB (the largest it reads), and prints seconds and peak memory for each. A measurement
# to run on purpose, not a test.
# Usage: tools/render/time-dense-midi.sh RENDER [WORK_DIR]
set -euo pipefail
render="$1"
work="${2:-$(mktemp -d)}"
mkdir -p "$work"

for size in 131072 1048576 16777000; do
    python3 - "$size" "$work/dense.mid" << 'PY'
import struct, sys
size, out = int(sys.argv[1]), sys.argv[2]
body = bytearray()
i = 0
# Note-ons of all 128 keys, then their note-offs, over and over, each at delta 0.
while len(body) < size - 30:
    n = i % 128
    body += bytes([0, 0x90, n, 100]) if (i // 128) % 2 == 0 else bytes([0, 0x80, n, 0])
    i += 1
body += bytes([0x81, 0x00, 0x80, 60, 0, 0, 0xff, 0x2f, 0])
open(out, 'wb').write(b'MThd' + struct.pack('>IHHH', 6, 0, 1, 96) + b'MTrk' + struct.pack('>I', len(body)) + body)
PY
    /usr/bin/time -f "$(stat -c %s "$work/dense.mid") bytes: %e s, %M kB" \
        "$render" --midi "$work/dense.mid" --tail 0 --out "$work/dense.wav" > /dev/null
done
