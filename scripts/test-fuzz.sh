#!/usr/bin/env bash
# Builds the libFuzzer target with clang under AddressSanitizer and UndefinedBehaviorSanitizer
# and runs it for a bounded time (FUZZ_SECONDS, 60 by default), starting from the committed
# corpus in fuzz/corpus. Any finding fails the stage; the input that caused it is kept in
# build-fuzz/findings/ and replays with: build-fuzz/fuzz/viewer_fuzz FILE. A finding, once
# fixed, joins fuzz/corpus (or becomes a unit test). The build goes to build-fuzz/
# (TUMBLEDOC_FUZZ_BUILD names another directory).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
build=${TUMBLEDOC_FUZZ_BUILD:-build-fuzz}

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTUMBLEDOC_FUZZ=ON -DTUMBLEDOC_SANITIZE=ON -DTUMBLEDOC_WERROR=ON -DTUMBLEDOC_TESTS=OFF \
  -DTUMBLEDOC_BENCH=OFF >/dev/null
cmake --build "$build" --target viewer_fuzz -j"$(nproc)"

# New inputs go to a scratch directory, so the committed corpus stays small and reviewed.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$build/findings"
"$build/fuzz/viewer_fuzz" -max_total_time="${FUZZ_SECONDS:-60}" -max_len=4096 -timeout=10 \
  -malloc_limit_mb=256 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$build/findings/" "$scratch" fuzz/corpus
