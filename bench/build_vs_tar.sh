#!/usr/bin/env bash
# Times `kastell build` against plain GNU tar on the same generated tree:
#   full build                    vs  tar -czf (and tar -I pigz -cf, and
#                                     tar -czf without attribute options)
#   incremental after touching 1 % of the files
#                                 vs  tar -I pigz --listed-incremental
#                                     given the same change
# and reports kastell's peak memory per file, the time it takes before tar
# starts (loading the registry, scanning the disk, writing the lists) and
# the size of its info file.
# Usage: bench/build_vs_tar.sh [FILES (100000)] [RUNS (3)] [KIND (small|million|realistic)].
# Needs build/cli/kastell (KASTELL=path overrides; TREE=folder times an
# existing tree instead of generating one). ATTRS=on (default) keeps
# KeepExtendedAttributes on and gives tar the same --xattrs/--acls options;
# ATTRS=off switches the preference off and runs tar without them.
# Prints each run and the medians and ratios; runs are interleaved. The
# incremental row touches files: an existing TREE is copied first (it is
# only read).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
kastell="${KASTELL:-$here/build/cli/kastell}"
files=${1:-100000}
runs=${2:-3}
kind=${3:-small}
attrs=${ATTRS:-on}
work=$(mktemp -d /tmp/vk-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
# Each backup has its own HOME: a build loads every backup of the registry,
# and the incremental figure is that of one backup.
full_home="$work/home-full"; incr_home="$work/home-incr"

if [ -n "${TREE:-}" ]; then
  tree=$TREE
  files=$(find "$tree" -type f | wc -l)
else
  tree="$work/tree"
  python3 "$here/bench/make_tree.py" "$tree" "$files" "$kind"
fi
# The incremental row works on a tree of its own: it touches files.
if [ -n "${TREE:-}" ]; then
  itree="$work/itree"; cp -a "$tree" "$itree"
else
  itree=$tree
fi
parent=$(dirname "$tree"); base=$(basename "$tree")
iparent=$(dirname "$itree"); ibase=$(basename "$itree")
tar_opts=()
if [ "$attrs" = on ]; then
  tar_opts=(--xattrs '--xattrs-include=user.*' '--xattrs-exclude=user.com.apple.*' --acls)
fi

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
now() { date +%s.%N; }
new_home() {
  export HOME="$1"
  "$kastell" prefs --quiet KeepExtendedAttributes "$attrs" >/dev/null
}
# Seconds from now until an archive appears in folder $1 (tar has started).
tar_start() {
  local t0=$1 dir=$2
  while [ -z "$(find "$dir" -name '*.tgz*' -print -quit 2>/dev/null)" ]; do sleep 0.02; done
  echo "$(now) - $t0" | bc
}

tar_times=(); pigz_times=(); noattr_times=(); build_times=(); find_times=(); incr_times=(); peaks=(); starts=(); loads=()
for r in $(seq "$runs"); do
  rm -rf "$work/out" "$full_home" "$incr_home"; mkdir -p "$work/out" "$full_home" "$incr_home"
  loads+=("$(cut -d' ' -f1 /proc/loadavg)")
  t0=$(now); tar "${tar_opts[@]}" -czf "$work/out/plain.tgz" -C "$parent" "$base"; t1=$(now)
  tar_times+=("$(echo "$t1 - $t0" | bc)")
  t0=$(now); tar "${tar_opts[@]}" -I pigz -cf "$work/out/pigz.tgz" -C "$parent" "$base"; t1=$(now)
  pigz_times+=("$(echo "$t1 - $t0" | bc)")
  t0=$(now); tar -czf "$work/out/noattr.tgz" -C "$parent" "$base"; t1=$(now)
  noattr_times+=("$(echo "$t1 - $t0" | bc)")
  rm -f "$work/out/plain.tgz" "$work/out/pigz.tgz" "$work/out/noattr.tgz"

  new_home "$full_home"
  "$kastell" new --quiet --name Full "$tree" >/dev/null
  "$kastell" set --quiet Full --dest "$work/out"
  t0=$(now)
  tar_start "$t0" "$work/out" >"$work/start" &
  watcher=$!
  /usr/bin/time -o "$work/time" -f '%M' "$kastell" build --quiet Full >/dev/null 2>&1
  t1=$(now)
  kill "$watcher" 2>/dev/null || true; wait "$watcher" 2>/dev/null || true
  build_times+=("$(echo "$t1 - $t0" | bc)")
  peaks+=("$(cat "$work/time")"); starts+=("$(cat "$work/start" 2>/dev/null || echo 0)")
  info_bytes=$(stat -c %s "$full_home/Library/Application Support/Velmora Kastell/Backups/Full.bif")
  rm -rf "$work/out"/*

  new_home "$incr_home"
  "$kastell" new --quiet --name Incr "$itree" >/dev/null
  "$kastell" set --quiet Incr --method incremental --dest "$work/out"
  "$kastell" build --quiet Incr >/dev/null 2>&1 || true
  rm -f "$work/snap"
  tar "${tar_opts[@]}" -I pigz --listed-incremental="$work/snap" -cf "$work/level0.tgz" -C "$iparent" "$ibase"
  sleep 1  # archive names go to the second: the next build needs a new one
  # The same change for both: 1 % of the files get a new date.
  find "$itree" -type f | sort | awk 'NR % 100 == 0' | tr '\n' '\0' | xargs -0 touch
  cp "$work/snap" "$work/snap1"
  t0=$(now); tar "${tar_opts[@]}" -I pigz --listed-incremental="$work/snap1" -cf "$work/level1.tgz" -C "$iparent" "$ibase"; t1=$(now)
  find_times+=("$(echo "$t1 - $t0" | bc)")
  rm -f "$work/level0.tgz" "$work/level1.tgz"
  t0=$(now); "$kastell" build --quiet Incr >/dev/null 2>&1 || { echo "the second build failed" >&2; exit 1; }; t1=$(now)
  incr_times+=("$(echo "$t1 - $t0" | bc)")
  echo "run $r (load ${loads[-1]}): tar -czf ${tar_times[-1]} s, tar -I pigz ${pigz_times[-1]} s, kastell full build ${build_times[-1]} s" \
       "(tar started after ${starts[-1]} s, peak ${peaks[-1]} KiB), tar -czf without attribute options ${noattr_times[-1]} s, tar --listed-incremental after touching 1 % ${find_times[-1]} s, kastell second build ${incr_times[-1]} s"
done
mn=$(printf '%s\n' "${noattr_times[@]}" | median)
mt=$(printf '%s\n' "${tar_times[@]}" | median); mp=$(printf '%s\n' "${pigz_times[@]}" | median)
mb=$(printf '%s\n' "${build_times[@]}" | median)
mf=$(printf '%s\n' "${find_times[@]}" | median); mi=$(printf '%s\n' "${incr_times[@]}" | median)
mpeak=$(printf '%s\n' "${peaks[@]}" | median); mstart=$(printf '%s\n' "${starts[@]}" | median)
echo "kind=$kind files=$files runs=$runs attributes=$attrs load at each run: ${loads[*]}"
echo "median tar -czf $mt s, kastell build $mb s, ratio $(echo "scale=3; $mb / $mt" | bc)"
echo "median tar -I pigz -cf $mp s, kastell build $mb s, ratio $(echo "scale=3; $mb / $mp" | bc)"
echo "median tar -czf without attribute options $mn s, kastell build $mb s, ratio $(echo "scale=3; $mb / $mn" | bc)"
echo "median tar -I pigz --listed-incremental (1 % touched) $mf s, kastell second build $mi s, ratio $(echo "scale=3; $mi / $mf" | bc)"
echo "kastell build: tar started after $mstart s (median); peak $mpeak KiB = $(echo "scale=1; $mpeak * 1024 / $files" | bc) bytes per file; info file $info_bytes bytes"
