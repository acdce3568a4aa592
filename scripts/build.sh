#!/usr/bin/env bash
# Configures and builds the Release tree in ./build (used by install.sh and test.sh).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KAV_BUILD_DIR:-$root/build}"
jobs="$(nproc)"

"$root/scripts/setup-system.sh"

generator=()
command -v ninja > /dev/null && generator=(-G Ninja)
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release "$@"
else
    cmake -S "$root" -B "$build" "$@" > /dev/null
fi
cmake --build "$build" --parallel "$jobs"
