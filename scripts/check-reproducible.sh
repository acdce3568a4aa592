#!/usr/bin/env bash
# Shows that the package is reproducible: copies the tracked sources into two different folders, runs
# scripts/package.sh in each and compares the two packages byte for byte. Exit status 0 when they are identical.
# Usage: scripts/check-reproducible.sh [WORK_FOLDER]   (default: a new folder beside this checkout; kept on failure)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="${1:-$(mktemp -d "$(dirname "$root")/kavelune-reproducible.XXXXXX")}"

packages=()
for side in first second-folder; do
    source="$work/$side/kavelune"
    rm -rf "$work/$side"
    mkdir -p "$source"
    git -C "$root" ls-files -z | (cd "$root" && xargs -0 cp --parents -t "$source")
    (cd "$work/$side" && KAV_BUILD_DIR="$source/build" "$source/scripts/package.sh" > "$work/$side/package.log" 2>&1) ||
        { echo "package.sh failed in $work/$side; see $work/$side/package.log" >&2; exit 1; }
    packages+=("$(ls "$work/$side"/kavelune_*.deb)")
done

sha256sum "${packages[@]}"
if cmp -s "${packages[@]}"; then
    echo "Reproducible: the two packages are identical."
    rm -rf "$work"
    exit 0
fi
echo "NOT reproducible: the packages differ; files whose contents differ:" >&2
for i in 0 1; do
    mkdir -p "$work/unpacked$i"
    dpkg-deb -R "${packages[$i]}" "$work/unpacked$i"
done
diff -r -q "$work/unpacked0" "$work/unpacked1" >&2 || true
exit 1
