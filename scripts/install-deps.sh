#!/usr/bin/env bash
# Installs the Debian packages a task needs, skipping those already present. apt-get's output goes
# to a log that is printed only when it fails.
# Usage: scripts/install-deps.sh [SET]
#   example  building the library and the example host
#   all      that, and the tests (with KissFFT, the real FFT's reference, and qemu-user, which emulates
#            older processors), the sanitizer and fuzzing toolchain (clang) and the benchmarks (default)
set -euo pipefail
example=(cmake ninja-build g++ pkg-config libsndfile1-dev)
case "${1:-all}" in
    # Only what the build uses: nothing that the packages merely recommend.
    example) packages=("${example[@]}") apt_options=(--no-install-recommends) ;;
    all) packages=("${example[@]}" clang libclang-rt-dev libkissfft-dev libgtest-dev libgmock-dev libbenchmark-dev qemu-user) apt_options=() ;;
    *)
        echo "usage: $0 [example|all]" >&2
        exit 2
        ;;
esac
missing=()
for p in "${packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -gt 0 ] || exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
echo "installing ${missing[*]} ..."
if ! { "${sudo_cmd[@]}" apt-get update && "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y \
    "${apt_options[@]}" "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "installing ${missing[*]} failed: apt-get's output is above" >&2
    exit 1
fi
