#!/usr/bin/env bash
# Builds the library and runs every test, in the release and the sanitize configuration, then
# fuzzes the model-file reader for a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh all
jobs=$(nproc)
for preset in release sanitize; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs"
done
# Model files are outside input: a bounded fuzzing run over them, failing on any finding.
bash scripts/fuzz.sh 60
