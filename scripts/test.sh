#!/usr/bin/env bash
# Checks the formatting, then builds KAVELUNE and runs the whole test suite through CTest: the Release tree
# with every test, then the same suite under AddressSanitizer + UndefinedBehaviorSanitizer, then the
# concurrency test under ThreadSanitizer. Any misformatted file or sanitizer report fails the run.
# KAV_SANITIZERS=0 skips the two sanitizer trees (for a quick local run).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KAV_BUILD_DIR:-$root/build}"
jobs="$(nproc)"
start=$SECONDS

"$root/scripts/setup-system.sh"
"$root/scripts/check-format.sh"
"$root/scripts/build.sh"
ctest --test-dir "$build" --output-on-failure --parallel "$jobs"
echo "Release tree: $((SECONDS - start)) s"

if [ "${KAV_SANITIZERS:-1}" = "0" ]; then
    exit 0
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizers/tsan.supp"

# The sanitizers' own checks, not the fortified library functions, watch memory here.
CFLAGS= CPPFLAGS= CXXFLAGS= LDFLAGS= KAV_BUILD_DIR="$root/build-asan" "$root/scripts/build.sh" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAV_SANITIZE=address,undefined -DKAV_HOST_TESTS=OFF -DKAV_BUILD_BENCHMARKS=OFF
# The exhaustive proofs (label "exhaustive") are the Release tree's: too slow under the sanitizers.
ctest --test-dir "$root/build-asan" --output-on-failure --parallel "$jobs" -LE exhaustive
echo "Address and undefined-behaviour sanitizers: $((SECONDS - start)) s"

tsan="$root/build-tsan"
"$root/scripts/setup-system.sh" > /dev/null
if [ ! -f "$tsan/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAV_SANITIZE=thread -DKAV_WERROR=ON \
        -DKAV_HOST_TESTS=OFF -DKAV_BUILD_BENCHMARKS=OFF
fi
cmake --build "$tsan" --parallel "$jobs" --target kav_concurrency_tests
"$tsan/tests/concurrency/kav_concurrency_tests"
echo "Thread sanitizer: $((SECONDS - start)) s"
