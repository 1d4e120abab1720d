#!/usr/bin/env bash
# Builds the library and runs every test, in the release and the sanitize configuration, then
# fuzzes the model-file reader for a minute. The last line sums up what ran; the exit status is
# the verdict.
set -euo pipefail
cd "$(dirname "$0")/.."
logs=$(mktemp -d)
declare -A outcome=([release]="not run" [sanitize]="not run")
fuzzing="not run"

# "T tests, P passed, S skipped, F failed" from a ctest log, or what stopped it.
tally() {
    local line total failed skipped
    line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -n 1) || true
    if [[ -z $line ]]; then
        echo "stopped before its tests ended"
        return
    fi
    [[ $line =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]
    failed=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
    skipped=$(grep -c '(Skipped)$' "$1") || true
    echo "$total tests, $((total - failed - skipped)) passed, $skipped skipped, $failed failed"
}

summary() {
    local status=$?
    echo "summary: release: ${outcome[release]}; sanitize: ${outcome[sanitize]}; fuzzing: $fuzzing;" \
        "$([[ $status -eq 0 ]] && echo passed || echo "FAILED (exit $status)")"
    rm -rf "$logs"
}
trap summary EXIT

bash scripts/install-deps.sh all
jobs=$(nproc)
for preset in release sanitize; do
    outcome[$preset]="build failed"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    status=0
    ctest --preset "$preset" -j "$jobs" 2>&1 | tee "$logs/$preset.log" || status=$?
    outcome[$preset]=$(tally "$logs/$preset.log")
    ((status == 0)) || exit "$status"
done
# Model files are outside input: a bounded fuzzing run over them, failing on any finding.
status=0
bash scripts/fuzz.sh 60 2>&1 | tee "$logs/fuzz.log" || status=$?
if ((status != 0)); then
    # libFuzzer writes the input of every finding; anything else stopped the build or the run.
    if grep -q 'Test unit written to' "$logs/fuzz.log"; then fuzzing="found a fault"; else fuzzing="did not run to the end"; fi
    exit "$status"
fi
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/fuzz.log" | tail -n 1)
seconds=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$logs/fuzz.log" | tail -n 1)
fuzzing="${seconds:-?} s, ${runs:-?} executions, no finding"
