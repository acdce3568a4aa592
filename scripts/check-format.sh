#!/usr/bin/env bash
# Fails when a tracked C++ file of ours differs from what clang-format makes of it with the root .clang-format.
# Run by test.sh before the build; `clang-format -i FILE` mends a file it names.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

if ! command -v clang-format > /dev/null; then
    echo "check-format: clang-format is missing (scripts/setup-system.sh installs it)" >&2
    exit 1
fi

mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.hpp' '*.cc' '*.c')
if [ ${#files[@]} -eq 0 ]; then
    echo "check-format: no tracked C++ files found (is this a git checkout?)" >&2
    exit 1
fi

if ! clang-format --dry-run --Werror "${files[@]}"; then
    echo "check-format: the files above are not formatted; run clang-format -i on them" >&2
    exit 1
fi
echo "Formatting: ${#files[@]} files clean."
