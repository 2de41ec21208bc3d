#!/usr/bin/env bash
# The cost of recording what vanished at each incremental build: the same
# incremental build (after 1 % of the files were deleted and 1 % touched)
# and the size of the info file, with KASTELL (records) against BASE (a
# build of kastell without the recording, e.g. of the commit before it).
# Usage: BASE=path/to/kastell bench/asof_record.sh [FILES (20000)] [RUNS (3)] [KIND (realistic)].
# KASTELL=path overrides build/cli/kastell. Runs are interleaved; prints
# every run, the medians and the ratios.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
kastell="${KASTELL:-$here/build/cli/kastell}"
base_bin="${BASE:?set BASE to a kastell without the recording}"
files=${1:-20000}
runs=${2:-3}
kind=${3:-realistic}
work=$(mktemp -d /tmp/vk-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
python3 "$here/bench/make_tree.py" "$work/tree" "$files" "$kind"

. "$here/bench/timing.sh"
# One run of binary $1 labelled $2: prints "SECONDS BYTES".
one_run() {
  local bin=$1 label=$2
  export HOME="$work/home-$label"
  rm -rf "$HOME" "$work/out-$label" "$work/t-$label"; mkdir -p "$HOME" "$work/out-$label"
  cp -al "$work/tree" "$work/t-$label"   # links: deletions stay in this copy
  "$bin" new --quiet --name Incr "$work/t-$label" >/dev/null
  "$bin" set --quiet Incr --method incremental --dest "$work/out-$label"
  "$bin" build --quiet Incr >/dev/null 2>&1
  find "$work/t-$label" -type f | sort | awk 'NR % 100 == 0' | xargs -d '\n' rm -f
  find "$work/t-$label" -type f | sort | awk 'NR % 100 == 50' | xargs -d '\n' touch
  sleep 1  # archive names go to the second
  local t0 t1
  t0=$(now); "$bin" build --quiet Incr >/dev/null 2>&1; t1=$(now)
  echo "$(echo "$t1 - $t0" | bc) $(stat -c %s "$HOME/Library/Application Support/Velmora Kastell/Backups/Incr.bif")"
}
with_t=(); base_t=(); with_b=0; base_b=0
for r in $(seq "$runs"); do
  read -r bt base_b < <(one_run "$base_bin" base)
  read -r wt with_b < <(one_run "$kastell" with)
  base_t+=("$bt"); with_t+=("$wt")
  echo "run $r: incremental build without recording $bt s, with $wt s; info file $base_b / $with_b bytes"
done
mb=$(printf '%s\n' "${base_t[@]}" | median); mw=$(printf '%s\n' "${with_t[@]}" | median)
echo "kind=$kind files=$files runs=$runs"
echo "median incremental build: without $mb s, with $mw s, ratio $(echo "scale=3; $mw / $mb" | bc)"
echo "info file after the second build: without $base_b bytes, with $with_b bytes, ratio $(echo "scale=3; $with_b / $base_b" | bc)"
