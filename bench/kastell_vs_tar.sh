#!/usr/bin/env bash
# Times kastell against plain GNU tar on the same generated tree (see
# make_tree.py), RUNS runs each, and prints every run, the medians and the
# ratios kastell / tar:
#   kastell build               vs  tar -czf
#   kastell contents            vs  tar -tzvf
#   kastell restore --to DIR    vs  tar -xzf -C DIR
# Usage: bench/kastell_vs_tar.sh [FILES (100000)] [RUNS (3)]. Needs build/cli/kastell
# (KASTELL=path overrides).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
kastell="${KASTELL:-$here/build/cli/kastell}"
files=${1:-100000}
runs=${2:-3}
work=$(mktemp -d /tmp/vk-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
python3 "$here/bench/make_tree.py" "$tree" "$files"

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
now() { date +%s.%N; }
declare -A times
timed() {  # timed KEY COMMAND...: runs the command, adds its seconds to KEY
  local key=$1; shift
  local t0 t1
  t0=$(now); "$@"; t1=$(now)
  times[$key]+="$(echo "$t1 - $t0" | bc) "
}

for r in $(seq "$runs"); do
  export HOME="$work/home$r"
  mkdir -p "$HOME" "$work/out$r" "$work/plain-x$r" "$work/kastell-x$r"
  timed tar_c tar -czf "$work/out$r/plain.tgz" -C "$work" tree
  timed tar_t sh -c "tar -tzvf '$work/out$r/plain.tgz' >/dev/null"
  timed tar_x tar -xzf "$work/out$r/plain.tgz" -C "$work/plain-x$r"

  name=$("$kastell" new --quiet "$tree")
  "$kastell" set --quiet "$name" --dest "$work/out$r"
  timed k_build "$kastell" build --quiet "$name"
  timed k_contents sh -c "'$kastell' contents --quiet '$name' >/dev/null"
  timed k_restore "$kastell" restore --quiet "$name" --to "$work/kastell-x$r"
  if [ "$r" = 1 ] && ! diff -rq "$work/plain-x1/tree" "$work/kastell-x1/tree" >/dev/null; then
    echo "warning: kastell's restore differs from tar's" >&2
  fi
  rm -rf "$work/plain-x$r" "$work/kastell-x$r" "$work/out$r" "$HOME"
  echo "run $r done"
done

row() {  # row LABEL TARKEY KASTELLKEY
  local mt mk
  mt=$(printf '%s\n' ${times[$2]} | median); mk=$(printf '%s\n' ${times[$3]} | median)
  printf '%-10s tar %8.3f s   kastell %8.3f s   ratio %6.2f   (tar runs: %s; kastell runs: %s)\n' \
    "$1" "$mt" "$mk" "$(echo "scale=3; $mk / $mt" | bc)" "${times[$2]% }" "${times[$3]% }"
}
echo "files=$files runs=$runs (medians)"
row build tar_c k_build
row contents tar_t k_contents
row restore tar_x k_restore
