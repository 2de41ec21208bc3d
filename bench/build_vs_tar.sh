#!/usr/bin/env bash
# Times `kastell build` against plain GNU tar on the same generated tree:
#   full build            vs  tar -czf
#   incremental, nothing changed  vs  find -printf (a metadata scan)
# Usage: bench/build_vs_tar.sh [FILES (100000)] [RUNS (3)]. Needs build/cli/kastell.
# Prints each run and the medians and ratios.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
kastell="$here/build/cli/kastell"
files=${1:-100000}
runs=${2:-3}
work=$(mktemp -d /tmp/vk-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
# Each backup has its own HOME: a build loads every backup of the registry,
# and the incremental figure is that of one backup.
full_home="$work/home-full"; incr_home="$work/home-incr"

# A deterministic tree: 100 files a folder, names with spaces, quotes,
# non-ASCII letters and a leading dash, small contents.
tree="$work/tree"
python3 "$here/bench/make_tree.py" "$tree" "$files"

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
now() { date +%s.%N; }

tar_times=(); build_times=(); find_times=(); incr_times=()
for r in $(seq "$runs"); do
  rm -rf "$work/out" "$full_home" "$incr_home"; mkdir -p "$work/out" "$full_home" "$incr_home"
  t0=$(now); tar -czf "$work/out/plain.tgz" -C "$work" tree; t1=$(now)
  tar_times+=("$(echo "$t1 - $t0" | bc)")

  export HOME="$full_home"
  "$kastell" new --quiet --name Full "$tree" >/dev/null
  "$kastell" set --quiet Full --dest "$work/out"
  t0=$(now); "$kastell" build --quiet Full >/dev/null 2>&1; t1=$(now)
  build_times+=("$(echo "$t1 - $t0" | bc)")

  export HOME="$incr_home"
  "$kastell" new --quiet --name Incr "$tree" >/dev/null
  "$kastell" set --quiet Incr --method incremental --dest "$work/out"
  "$kastell" build --quiet Incr >/dev/null 2>&1 || true
  sleep 1  # archive names go to the second: the next build needs a new one
  t0=$(now); find "$tree" -printf '%p %s %T@\n' >/dev/null; t1=$(now)
  find_times+=("$(echo "$t1 - $t0" | bc)")
  t0=$(now); "$kastell" build --quiet Incr >/dev/null 2>&1 || { echo "the second build failed" >&2; exit 1; }; t1=$(now)
  incr_times+=("$(echo "$t1 - $t0" | bc)")
  echo "run $r: tar -czf ${tar_times[-1]} s, kastell full build ${build_times[-1]} s, find ${find_times[-1]} s, kastell second build ${incr_times[-1]} s"
done
mt=$(printf '%s\n' "${tar_times[@]}" | median); mb=$(printf '%s\n' "${build_times[@]}" | median)
mf=$(printf '%s\n' "${find_times[@]}" | median); mi=$(printf '%s\n' "${incr_times[@]}" | median)
echo "files=$files runs=$runs"
echo "median tar -czf $mt s, kastell build $mb s, ratio $(echo "scale=3; $mb / $mt" | bc)"
echo "median find -printf $mf s, kastell second build $mi s, ratio $(echo "scale=3; $mi / $mf" | bc)"
