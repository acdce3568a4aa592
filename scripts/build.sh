#!/usr/bin/env bash
# Configures and builds the Release tree in ./build (used by install.sh, package.sh and test.sh).
# Compiler and linker flags come from CFLAGS, CPPFLAGS, CXXFLAGS and LDFLAGS when they are set (as dpkg-buildflags
# sets them); unset, they default to Debian's hardening flags. Warnings in our own code are errors here.
# SOURCE_DATE_EPOCH defaults to the changelog's latest date, so the framework's compile date is the same in every
# build of the same sources.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KAV_BUILD_DIR:-$root/build}"
jobs="${KAV_JOBS:-$(nproc)}"

"$root/scripts/setup-system.sh"

hardening="-fstack-protector-strong -D_FORTIFY_SOURCE=2"
cflags="${CFLAGS-$hardening} ${CPPFLAGS-}"
cxxflags="${CXXFLAGS-$hardening} ${CPPFLAGS-}"
ldflags="${LDFLAGS--Wl,-z,relro,-z,now}"
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH="$(dpkg-parsechangelog -l "$root/debian/changelog" -S Timestamp)"
    export SOURCE_DATE_EPOCH
fi

# Given on every run, not only the first, so that a tree configured earlier takes the same flags.
flags=(-DKAV_WERROR=ON "-DCMAKE_C_FLAGS=${cflags% }" "-DCMAKE_CXX_FLAGS=${cxxflags% }"
    "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags" "-DCMAKE_MODULE_LINKER_FLAGS=$ldflags")
generator=()
command -v ninja > /dev/null && generator=(-G Ninja)
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release "${flags[@]}" "$@"
else
    cmake -S "$root" -B "$build" "${flags[@]}" "$@" > /dev/null
fi
cmake --build "$build" --parallel "$jobs"
