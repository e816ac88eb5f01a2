#!/usr/bin/env bash
# Builds the program and every test under AddressSanitizer and UndefinedBehaviorSanitizer, with
# warnings as errors, and runs the whole test suite; any report of either sanitizer fails it.
# The terminal tests then run the sanitized binary too; the real terminals (label real) and the
# web page (label web, the DOS build in a browser) stay out, being about the terminals and the
# browser, not the program's memory. The benchmark stays out too: under the
# sanitizers it would time them, not the program. The build goes to build-asan/
# (TUMBLEDOC_ASAN_BUILD names another directory).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
build=${TUMBLEDOC_ASAN_BUILD:-build-asan}
jobs=$(nproc)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTUMBLEDOC_SANITIZE=ON \
  -DTUMBLEDOC_WERROR=ON -DTUMBLEDOC_BENCH=OFF -DCMAKE_CXX_FLAGS=-Wconversion >/dev/null
cmake --build "$build" -j"$jobs"

# Every finding ends the process that made it, and the test that ran it fails.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 300 -LE 'real|web'
