#!/usr/bin/env bash
# Before and after: builds the benchmark programs of two commits and runs them alternately, in
# turns (old, new, old, new, ...), so that the drift of a shared machine falls on both builds
# alike. Prints a Markdown table: per benchmark, each build's median time per hop, the new/old
# ratio of each turn's pair (median, lowest and highest) and each build's allocations per hop.
#
#   bench/compare.sh [-n TURNS] [-f STAGE_FILTER] [-w WORK_DIR] OLD [NEW]
#
# OLD and NEW name commits (NEW defaults to HEAD; uncommitted changes are not part of it). Each
# is checked out in a detached worktree under WORK_DIR and built with the bench preset. Without
# -w the work directory is temporary and removed at the end; with -w it is kept, and the builds
# in it are brought up to date rather than made anew. Each turn runs the end to end program
# whole and the stage program on the stages that match STAGE_FILTER (a --benchmark_filter
# expression; default all), 5 turns by default. The JSON of every run is kept in WORK_DIR/runs.
set -euo pipefail

usage() {
    sed -n '2,14s/^# \{0,1\}//p' "$0" >&2
    exit 2
}

turns=5
filter=.
workdir=
while getopts n:f:w:h option; do
    case $option in
    n) turns=$OPTARG ;;
    f) filter=$OPTARG ;;
    w) workdir=$OPTARG ;;
    *) usage ;;
    esac
done
shift $((OPTIND - 1))
[[ $# -ge 1 && $# -le 2 && $turns =~ ^[1-9][0-9]*$ ]] || usage

repo=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
old=$(git -C "$repo" rev-parse --verify --quiet "$1^{commit}") || { echo "no commit $1" >&2; exit 2; }
new=$(git -C "$repo" rev-parse --verify --quiet "${2:-HEAD}^{commit}") || { echo "no commit ${2:-HEAD}" >&2; exit 2; }

keep=1
if [[ -z $workdir ]]; then
    workdir=$(mktemp -d "${TMPDIR:-/tmp}/quorv-compare.XXXXXX")
    keep=0
fi
mkdir -p "$workdir/runs"
workdir=$(cd "$workdir" && pwd)

trees=()
cleanup() {
    if [[ $keep == 0 ]]; then
        for tree in "${trees[@]}"; do
            git -C "$repo" worktree remove --force "$tree" || true
        done
        rm -rf "$workdir"
    fi
}
trap cleanup EXIT

# Checks out and builds a commit; leaves its benchmark directory in $programs.
build() {
    local commit=$1
    local tree=$workdir/${commit:0:12}
    # The folder is named after the commit it holds: a kept one is brought up to date as it is.
    if [[ ! -d $tree ]]; then
        git -C "$repo" worktree add --detach --quiet "$tree" "$commit"
        trees+=("$tree")
    fi
    echo "building $(git -C "$repo" log -1 --format='%h %s' "$commit" | cut -c1-90)" >&2
    if ! (cd "$tree" && cmake --preset bench && cmake --build --preset bench -j4 \
            --target quorv_bench_end_to_end quorv_bench_stages) >"$tree.build.log" 2>&1; then
        tail -n 30 "$tree.build.log" >&2
        exit 1
    fi
    programs=$tree/build/bench/bench
}

build "$old"
old_programs=$programs
build "$new"
new_programs=$programs

# One run of a program; its figures go to runs/<side>.<program>.<turn>.json, what it prints to
# the .log beside them, whose end is shown if the run fails.
run() {
    local side=$1 programs=$2 program=$3 turn=$4
    shift 4
    local out=$workdir/runs/$side.$program.$turn
    if ! "$programs/$program" --benchmark_out="$out.json" --benchmark_out_format=json "$@" >"$out.log" 2>&1; then
        tail -n 30 "$out.log" >&2
        echo "the $side build's $program failed in turn $turn" >&2
        exit 1
    fi
}

for ((turn = 1; turn <= turns; ++turn)); do
    echo "turn $turn of $turns" >&2
    run old "$old_programs" quorv_bench_end_to_end "$turn"
    run new "$new_programs" quorv_bench_end_to_end "$turn"
    run old "$old_programs" quorv_bench_stages "$turn" --benchmark_filter="$filter"
    run new "$new_programs" quorv_bench_stages "$turn" --benchmark_filter="$filter"
done

echo
echo "before: $(git -C "$repo" log -1 --format='%h %s' "$old" | cut -c1-100)"
echo "after:  $(git -C "$repo" log -1 --format='%h %s' "$new" | cut -c1-100)"
# The core's limits, as the last turn's stage runs measured them (builds that measure them).
for side in old new; do
    sed -n "s/^ *\"core \(.*\)\": \"\(.*\)\",\{0,1\}\$/$side build, core \1: \2/p" \
        "$workdir/runs/$side.quorv_bench_stages.$turns.json"
done
echo
# The JSON files hold one field a line; a benchmark's name comes before its counters.
for file in "$workdir"/runs/*.json; do
    base=${file##*/}
    echo "file ${base%%.*} ${base%.json}"
    cat "$file"
done | awk -v turns="$turns" '
    function median(values, n,    i, j, v) {
        for (i = 2; i <= n; ++i)
            for (j = i; j > 1 && values[j - 1] > values[j]; --j) {
                v = values[j]; values[j] = values[j - 1]; values[j - 1] = v
            }
        return n % 2 ? values[(n + 1) / 2] : (values[n / 2] + values[n / 2 + 1]) / 2
    }
    function number(line) { sub(/.*: /, "", line); sub(/,$/, "", line); return line + 0 }
    $1 == "file" { side = $2; n = split($3, parts, "."); turn = parts[n]; next }
    /"name":/ {
        name = $0; sub(/.*"name": "/, "", name); sub(/(\/real_time)?",$/, "", name)
        if (!(name in seen)) { seen[name] = 1; order[++names] = name }
    }
    /"time\/hop":/ { time[side, name, turn] = number($0) }
    /"allocs\/hop":/ { allocs[side, name, turn] = number($0) }
    END {
        printf "| benchmark | before us/hop | after us/hop | after/before, median (lowest - highest) of %d turns | allocs/hop before | after |\n", turns
        print "|---|---:|---:|---:|---:|---:|"
        for (k = 1; k <= names; ++k) {
            name = order[k]; split("", a); split("", b); split("", r); split("", ca); split("", cb)
            na = nb = nr = nca = ncb = 0; low = high = ""
            for (t = 1; t <= turns; ++t) {
                if ((("old", name, t) in time)) a[++na] = time["old", name, t]
                if ((("new", name, t) in time)) b[++nb] = time["new", name, t]
                if ((("old", name, t) in allocs)) ca[++nca] = allocs["old", name, t]
                if ((("new", name, t) in allocs)) cb[++ncb] = allocs["new", name, t]
                if ((("old", name, t) in time) && (("new", name, t) in time) && time["old", name, t] > 0) {
                    ratio = time["new", name, t] / time["old", name, t]
                    r[++nr] = ratio
                    if (low == "" || ratio < low) low = ratio
                    if (high == "" || ratio > high) high = ratio
                }
            }
            if (na + nb == 0)
                continue
            printf "| %s | %s | %s | %s | %s | %s |\n", name,
                na ? sprintf("%.2f", 1e6 * median(a, na)) : "-",
                nb ? sprintf("%.2f", 1e6 * median(b, nb)) : "-",
                nr ? sprintf("%.3f (%.3f - %.3f)", median(r, nr), low, high) : "-",
                nca ? sprintf("%.2f", median(ca, nca)) : "-",
                ncb ? sprintf("%.2f", median(cb, ncb)) : "-"
        }
    }'
