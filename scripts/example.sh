#!/usr/bin/env bash
# Runs the example end to end: builds the example host, writes the demonstration model and
# signal, streams the signal through the model and prints the host's figures. What the build
# prints goes to a log that is shown only when it fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh example
build=build/example
mkdir -p "$build"
log=$build/build.log
echo "building the example host (log: $log) ..."
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORV_BUILD_EXAMPLES=ON -DQUORV_BUILD_TESTS=OFF &&
    cmake --build "$build" --target quorv-host quorv-make-demo -j "$(nproc)"; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "building the example host failed: the build's output is above" >&2
    exit 1
fi
demo="$build/demo"
"$build/examples/quorv-make-demo" "$demo"
"$build/examples/quorv-host" "$demo/demo.model" "$demo/demo-input.wav" "$demo/demo-output.wav" --block 512
