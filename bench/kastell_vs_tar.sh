#!/usr/bin/env bash
# Times kastell against plain GNU tar on the same generated tree (see
# make_tree.py), RUNS interleaved runs, and prints every run, the medians and
# the ratios kastell / tar:
#   kastell build                      vs  tar -czf, and tar -I pigz -cf
#   kastell contents                   vs  tar -tzvf
#   kastell restore --to DIR           vs  tar -xzf -C DIR
#   incremental build after touching 1 % of the files
#                                      vs  tar --listed-incremental (pigz) of the same change
# Usage: bench/kastell_vs_tar.sh [FILES (100000)] [RUNS (3)] [KIND (small|realistic)].
# Environment: KASTELL=path overrides build/cli/kastell; TREE=folder times an
# existing tree instead of generating one; ATTRS=on (default) runs kastell with
# KeepExtendedAttributes on and gives every tar command the same --xattrs/--acls
# options, ATTRS=off switches the preference off and runs tar without them.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
kastell="${KASTELL:-$here/build/cli/kastell}"
files=${1:-100000}
runs=${2:-3}
kind=${3:-small}
attrs=${ATTRS:-on}
work=$(mktemp -d /tmp/vk-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
if [ -n "${TREE:-}" ]; then
  tree=$TREE
else
  tree="$work/tree"
  python3 "$here/bench/make_tree.py" "$tree" "$files" "$kind"
fi
parent=$(dirname "$tree"); base=$(basename "$tree")
files=$(find "$tree" -type f | wc -l)
bytes=$(du -sm "$tree" | cut -f1)
# The 1 % of the files an incremental build finds changed.
find "$tree" -type f | awk 'NR % 100 == 0' >"$work/touched"

tar_opts=()
if [ "$attrs" = on ]; then
  tar_opts=(--xattrs '--xattrs-include=user.*' '--xattrs-exclude=user.com.apple.*' --acls)
fi

. "$here/bench/timing.sh"
new_home() {  # a HOME of its own: a build loads every backup of the registry
  export HOME="$1"
  mkdir -p "$HOME"
  "$kastell" prefs --quiet KeepExtendedAttributes "$attrs" >/dev/null
}

loads=()
for r in $(seq "$runs"); do
  out="$work/out$r"
  mkdir -p "$out" "$work/plain-x$r" "$work/kastell-x$r"
  loads+=("$(cut -d' ' -f1 /proc/loadavg)")
  timed tar_c tar "${tar_opts[@]}" -czf "$out/plain.tgz" -C "$parent" "$base"
  timed tar_p tar "${tar_opts[@]}" -I pigz -cf "$out/pigz.tgz" -C "$parent" "$base"
  rm -f "$out/pigz.tgz"
  timed tar_t sh -c "tar -tzvf '$out/plain.tgz' >/dev/null"
  timed tar_x tar "${tar_opts[@]}" -xzf "$out/plain.tgz" -C "$work/plain-x$r"

  new_home "$work/home$r"
  name=$("$kastell" new --quiet "$tree")
  "$kastell" set --quiet "$name" --dest "$out"
  timed k_build "$kastell" build --quiet "$name"
  timed k_contents sh -c "'$kastell' contents --quiet '$name' >/dev/null"
  timed k_restore "$kastell" restore --quiet "$name" --to "$work/kastell-x$r"
  if [ "$r" = 1 ] && ! diff -rq "$work/plain-x1/$base" "$work/kastell-x1/$base" >/dev/null; then
    echo "warning: kastell's restore differs from tar's" >&2
  fi
  rm -rf "$work/plain-x$r" "$work/kastell-x$r" "$out/plain.tgz"
  rm -rf "$out"/*/

  # Incremental: the first archive of each, 1 % of the files touched, then
  # the timed second archive holding that change.
  tar "${tar_opts[@]}" -I pigz -cf "$out/level0.tgz" --listed-incremental="$work/snar$r" -C "$parent" "$base"
  new_home "$work/home-incr$r"
  "$kastell" new --quiet --name Incr "$tree" >/dev/null
  "$kastell" set --quiet Incr --method incremental --dest "$out"
  "$kastell" build --quiet Incr >/dev/null
  sleep 1  # archive names go to the second, and the touch must be newer than both
  xargs -d '\n' touch <"$work/touched"
  timed tar_i tar "${tar_opts[@]}" -I pigz -cf "$out/level1.tgz" --listed-incremental="$work/snar$r" -C "$parent" "$base"
  timed k_incr "$kastell" build --quiet Incr
  rm -rf "$out" "$work/home$r" "$work/home-incr$r"
  echo "run $r done (load ${loads[-1]})"
done

row() {  # row LABEL TARKEY KASTELLKEY
  local mt mk
  mt=$(printf '%s\n' ${times[$2]} | median); mk=$(printf '%s\n' ${times[$3]} | median)
  printf '%-28s tar %8.3f s   kastell %8.3f s   ratio %6.2f   (tar runs: %s; kastell runs: %s)\n' \
    "$1" "$mt" "$mk" "$(echo "scale=3; $mk / $mt" | bc)" "${times[$2]% }" "${times[$3]% }"
}
echo "kind=$kind files=$files size=${bytes} MiB runs=$runs attributes=$attrs (medians; load at each run: ${loads[*]})"
row "build vs tar -czf" tar_c k_build
row "build vs tar -I pigz -cf" tar_p k_build
row "contents vs tar -tzvf" tar_t k_contents
row "restore vs tar -xzf" tar_x k_restore
row "incremental 1% vs tar -g" tar_i k_incr
