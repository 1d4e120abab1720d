#!/usr/bin/env bash
# Runs the example end to end: builds the example host, writes the demonstration model and
# signal, streams the signal through the model and prints the host's figures.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=build/example
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORV_BUILD_EXAMPLES=ON -DQUORV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target quorv-host quorv-make-demo -j "$(nproc)"
demo="$build/demo"
"$build/examples/quorv-make-demo" "$demo"
"$build/examples/quorv-host" "$demo/demo.model" "$demo/demo-input.wav" "$demo/demo-output.wav" --block 512
