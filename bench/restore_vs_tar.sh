#!/usr/bin/env bash
# Times the archive listing and the whole restore of Velmora Kastell against
# plain GNU tar on the same generated archive:
#   listing into a tree holding only the top-level folder  vs  tar -tzvf >/dev/null
#   whole restore into an empty folder                       vs  tar -xzf
# and, for reference, the same tar commands writing their verbose lines into
# a pipe read by cat (what any reader of tar's live output pays: tar writes
# one line at a time).
# Usage: bench/restore_vs_tar.sh [FILES (100000)] [RUNS (5)] [KIND (small|realistic), see make_tree.py].
# Needs build/bench/vk_bench_restore (configure with -DVK_BUILD_BENCH=ON).
# Prints each run and the medians and ratios.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
driver="$here/build/bench/vk_bench_restore"
files=${1:-100000}
runs=${2:-5}
kind=${3:-small}
work=$(mktemp -d /tmp/vk-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"

# The tree of the other benchmarks (make_tree.py).
tree="$work/tree"
python3 "$here/bench/make_tree.py" "$tree" "$files" "$kind"
mkdir -p "$work/dest/Bench"
archive="$work/dest/Bench/full20240101000000n.tgz"
tar -czf "$archive" -C "$work" tree
members=$(tar -tzf "$archive" | wc -l)

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# Elapsed seconds of a command, its processor time (children included)
# appended to $cpu_file.
timed() {
  /usr/bin/time -o "$work/time" -f '%e %U %S' "$@" >/dev/null 2>&1
  awk '{print $2 + $3}' "$work/time" >>"$cpu_file"
  awk '{print $1}' "$work/time"
}

tl=(); kl=(); tx=(); kx=(); rl=(); rx=(); pl=(); px=()
cpu_file="$work/cpu"
for r in $(seq "$runs"); do
  : >"$cpu_file"
  tl+=("$(timed tar -tzvf "$archive")")
  kl+=("$(timed "$driver" list "$archive" "$tree")")
  pl+=("$(timed sh -c 'LC_ALL=C tar -tzvf "$0" --full-time | cat' "$archive")")

  rm -rf "$work/out"; mkdir -p "$work/out"; sync
  tx+=("$(timed tar -xzf "$archive" -C "$work/out")")
  rm -rf "$work/out"; mkdir -p "$work/out"; sync
  kx+=("$(timed "$driver" restore "$archive" "$tree" "$work/out")")
  restored=$(find "$work/out/tree" -type f | wc -l)
  rm -rf "$work/out"; mkdir -p "$work/out"; sync
  px+=("$(timed sh -c 'LC_ALL=C tar -xzvf "$0" -C "$1" | cat' "$archive" "$work/out")")
  mapfile -t c <"$cpu_file"
  rl+=("$(echo "scale=3; ${kl[-1]} / ${tl[-1]}" | bc)"); rx+=("$(echo "scale=3; ${kx[-1]} / ${tx[-1]}" | bc)")
  echo "run $r: tar -tzvf ${tl[-1]} s (cpu ${c[0]}), listing ${kl[-1]} s (cpu ${c[1]}); tar -xzf ${tx[-1]} s (cpu ${c[2]}), restore ${kx[-1]} s (cpu ${c[3]}, $restored files); ratios ${rl[-1]} ${rx[-1]}; through cat: tar -tzvf ${pl[-1]} s, tar -xzvf ${px[-1]} s"
done
m1=$(printf '%s\n' "${tl[@]}" | median); m2=$(printf '%s\n' "${kl[@]}" | median)
m3=$(printf '%s\n' "${tx[@]}" | median); m4=$(printf '%s\n' "${kx[@]}" | median)
echo "files=$files members=$members runs=$runs load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "median tar -tzvf $m1 s, listing $m2 s, ratio of medians $(echo "scale=3; $m2 / $m1" | bc), median ratio $(printf '%s\n' "${rl[@]}" | median)"
echo "median tar -xzf $m3 s, restore $m4 s, ratio of medians $(echo "scale=3; $m4 / $m3" | bc), median ratio $(printf '%s\n' "${rx[@]}" | median)"
m5=$(printf '%s\n' "${pl[@]}" | median); m6=$(printf '%s\n' "${px[@]}" | median)
echo "through cat: median tar -tzvf $m5 s (ratio to >/dev/null $(echo "scale=3; $m5 / $m1" | bc)), tar -xzvf $m6 s (ratio to tar -xzf $(echo "scale=3; $m6 / $m3" | bc))"
