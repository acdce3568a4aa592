#!/usr/bin/env python3
# Prints the step period in milliseconds of a held-note pattern in a 32-bit float WAV file, between two times in
# seconds: the shortest lag at which the sound's onsets repeat nearly as strongly as at their strongest.
# Usage: step_period.py FILE FROM TO
import struct, sys

def frames(path):
    data = open(path, 'rb').read()
    pos, rate, fmt, channels = 12, 0, 0, 0
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack('<I', data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b'fmt ':
            fmt, channels, rate = struct.unpack('<HHI', body[:8])
        elif cid == b'data':
            count = len(body) // 4
            return rate, channels, struct.unpack('<%df' % count, body[:count * 4])
        pos += 8 + size + (size & 1)
    raise SystemExit('no data chunk in ' + path)

path, start, end = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
rate, channels, samples = frames(path)
hop = rate // 1000
mono = samples[0::channels]
first, last = int(start * rate), min(int(end * rate), len(mono))
env = [sum(abs(v) for v in mono[i:i + hop]) / hop for i in range(first, last - hop, hop)]
onset = [max(env[i] - env[i - 1], 0.0) for i in range(1, len(env))]
mean = sum(onset) / len(onset)
onset = [v - mean for v in onset]
def corr(lag):
    return sum(onset[i] * onset[i + lag] for i in range(len(onset) - lag)) / (len(onset) - lag)
lags = range(40, 400)
values = {lag: corr(lag) for lag in lags}
best = max(values.values())
# The step, not a multiple of it: the first lag that repeats nearly as well as the best, at its local peak.
for lag in lags:
    if values[lag] >= 0.6 * best:
        while lag + 1 in values and values[lag + 1] > values[lag]:
            lag += 1
        print(lag)
        break
