#!/usr/bin/env bash
# Packs the built tree with CPack into WORK/out and unpacks the package into WORK/root, as dpkg would install it.
# Usage: build_package.sh BUILD_DIR WORK_DIR
set -euo pipefail
build="$1"
work="$2"

rm -rf "$work"
mkdir -p "$work"
start=$SECONDS
# gzip instead of the release's xz: the same files, packed in a fifth of the time; dpkg reads either.
cpack --config "$build/CPackConfig.cmake" -B "$work/out" -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip
echo "packed in $((SECONDS - start)) s"
packages=("$work"/out/*.deb)
[ "${#packages[@]}" -eq 1 ] && [ -f "${packages[0]}" ] || { echo "expected one .deb in $work/out"; exit 1; }
dpkg-deb -x "${packages[0]}" "$work/root"
