#!/usr/bin/env bash
# Builds the model-file fuzzer and runs it on its seed corpus for a bounded time. Any finding (a
# crash, a sanitizer report, a leak, a slow input or one that asks for too much memory) fails the
# run; the input that caused it is left in build/fuzz/findings/.
# Usage: scripts/fuzz.sh [seconds, default 60] [extra libFuzzer options...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
build=build/fuzz/tests/fuzz
findings=build/fuzz/findings
corpus=build/fuzz/corpus  # what the fuzzer learns; the seeds are read from their own directory
mkdir -p "$findings" "$corpus"
# No single allocation may pass 512 MiB: the largest a model may hold is 2^26 values (256 MiB).
"$build/model_fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=512 -timeout=10 \
    -dict=tests/fuzz/model.dict -artifact_prefix="$findings/" -print_final_stats=1 "$@" \
    "$corpus" "$build/seeds"
