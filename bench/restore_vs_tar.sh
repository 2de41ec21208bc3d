#!/usr/bin/env bash
# Times restore, listing and verify of Velmora Kastell against plain GNU tar
# on one archive built by kastell from a generated (or given) tree, RUNS
# interleaved runs, and prints every run with /proc/loadavg, the medians and
# the ratios:
#   kastell restore --to DIR of a backup with binary info files (the default;
#       sealed: the check runs first)                        vs  tar -I pigz -xf ARCHIVE
#   kastell verify of that backup                           vs  tar -I pigz -tf ARCHIVE
#   the same restore with XML info files, sealed and with the seals removed
#       (no check), against the same tar
#       both tar and kastell with the attribute options kastell uses by
#       default (--xattrs --xattrs-include=user.* --xattrs-exclude=user.com.apple.*
#       --acls); the difference of the two restores is what the check costs
#   the seal check alone (vk_bench_restore check)           vs  sha256sum of the files
#   listing through the backup's driver into a tree holding only the
#       top-level item (vk_bench_restore list)              vs  tar -I pigz -tvf ARCHIVE
#   kastell verify NAME (XML info files)                    vs  tar -I pigz -tf ARCHIVE
# Every restore goes into an empty folder (no replace warning), removed after.
# Usage: bench/restore_vs_tar.sh [FILES (100000)] [RUNS (3)] [KIND (realistic|small), see make_tree.py].
# Environment: TREE=folder times an existing tree instead of generating one;
# KASTELL=path and DRIVER=path override build/cli/kastell and
# build/bench/vk_bench_restore (configure with -DVK_BUILD_BENCH=ON; without
# the driver the listing and check rows are left out); BASE_KASTELL=path and
# BASE_DRIVER=path time another build (the main branch) in the same runs,
# interleaved, as the rows "base ...".
# The machine may be shared: the load is printed with every run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
kastell="${KASTELL:-$here/build/cli/kastell}"
driver="${DRIVER:-$here/build/bench/vk_bench_restore}"
files=${1:-100000}
runs=${2:-3}
kind=${3:-realistic}
work=$(mktemp -d /tmp/vk-bench.XXXXXX)
trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"
. "$here/bench/timing.sh"
bench_tree "$work" "$files" "$kind"

# One backup of the tree, built once by kastell (XML info files, so that the
# seals can be taken out with plistlib).
"$kastell" prefs --quiet BackupInfoFormat 0 >/dev/null
name=$("$kastell" new --quiet "$tree")
"$kastell" set --quiet "$name" --dest "$work/dest"
"$kastell" build --quiet "$name"
folder="$work/dest/$name"
archive=$(ls "$folder"/full*n.tgz)
members=$(tar -I pigz -tf "$archive" | wc -l)
info="$HOME/Library/Application Support/Velmora Kastell/Backups/$name.bifx"
mkdir -p "$work/info"
cp "$info" "$work/info/copy.bifx"
cp "$folder/$name.bifx" "$work/info/beside.bifx"
cp "$work/info/copy.bifx" "$work/info/copy.bifx.plain"
cp "$work/info/beside.bifx" "$work/info/beside.bifx.plain"
unseal_info "$work/info/copy.bifx.plain" "$work/info/beside.bifx.plain"
# The same tree once more in a backup of binary info files, the default
# form: its restore and verify are the rows the targets speak of (an XML
# info file of 100 000 items takes seconds to read on its own).
# It has a home of its own: every command loads each backup of its home.
bhome="$work/bhome"
mkdir -p "$bhome"
bname=$(HOME=$bhome "$kastell" new --quiet "$tree")
HOME=$bhome "$kastell" set --quiet "$bname" --dest "$work/bdest"
HOME=$bhome "$kastell" build --quiet "$bname"
sealed() { cp "$work/info/copy.bifx" "$info"; cp "$work/info/beside.bifx" "$folder/$name.bifx"; }
unsealed() { cp "$work/info/copy.bifx.plain" "$info"; cp "$work/info/beside.bifx.plain" "$folder/$name.bifx"; }
attrs=(--xattrs '--xattrs-include=user.*' '--xattrs-exclude=user.com.apple.*' --acls)
out="$work/out"
fresh() { chmod -R u+rwx "$out" 2>/dev/null || true; rm -rf "$out"; mkdir -p "$out"; sync; }

tar_x() { fresh; timed tar_x tar -I pigz -xf "$archive" "${attrs[@]}" -C "$out"; }
# KEY-PREFIX KASTELL
restore_sealed() {
  fresh; sealed
  timed "${1}restore_sealed" "$2" restore --quiet "$name" --to "$out"
  restored=$(find "$out" -type f | wc -l)
}
restore_plain() { fresh; unsealed; timed "${1}restore_plain" "$2" restore --quiet "$name" --to "$out"; sealed; }
# KEY-PREFIX KASTELL: the backup of binary info files (sealed, the default).
restore_binary() {
  fresh; HOME=$bhome timed "${1}restore_binary" "$2" restore --quiet "$bname" --to "$out"
  HOME=$bhome timed "${1}verify_binary" sh -c "'$2' verify --quiet '$bname' >/dev/null"
}
# KEY-PREFIX KASTELL DRIVER
reading() {
  if [ -x "$3" ]; then
    timed "${1}listing" sh -c "'$3' list '$archive' '$tree' >'$work/listed' 2>&1"
    listed=$(head -1 "$work/listed")
    # Drivers older than the check row have none.
    local seconds
    seconds=$("$3" check "$archive" "$tree" 2>/dev/null) || seconds=
    [ -n "$seconds" ] && times[${1}check]+="$seconds "
  fi
  timed "${1}verify" sh -c "'$2' verify --quiet '$name' >/dev/null"
}
sides=("|$kastell|$driver")
[ -n "${BASE_KASTELL:-}" ] && sides+=("base_|$BASE_KASTELL|${BASE_DRIVER:-}")
loads=()
last() { echo ${times[$1]:-} | awk '{print $NF}'; }
for r in $(seq "$runs"); do
  loads+=("$(cut -d' ' -f1-3 /proc/loadavg)")
  # The order alternates, so that neither side always follows the other.
  order=("${sides[@]}")
  [ $((r % 2)) = 0 ] && order=($(printf '%s\n' "${sides[@]}" | tac))
  [ $((r % 2)) = 1 ] && tar_x
  for side in "${order[@]}"; do
    IFS='|' read -r key k d <<<"$side"
    if [ $((r % 2)) = 1 ]; then restore_binary "$key" "$k"; restore_sealed "$key" "$k"; restore_plain "$key" "$k"
    else restore_plain "$key" "$k"; restore_sealed "$key" "$k"; restore_binary "$key" "$k"; fi
  done
  [ $((r % 2)) = 0 ] && tar_x
  fresh
  timed tar_tv sh -c "tar -I pigz -tvf '$archive' >/dev/null"
  timed tar_t sh -c "tar -I pigz -tf '$archive' >/dev/null"
  timed sha sh -c "sha256sum '$folder'/full* >/dev/null"
  for side in "${order[@]}"; do
    IFS='|' read -r key k d <<<"$side"
    reading "$key" "$k" "$d"
  done
  for side in "${sides[@]}"; do
    IFS='|' read -r key k d <<<"$side"
    echo "run $r (load ${loads[-1]}) ${key:-new_}: tar -xf $(last tar_x) s, restore (binary info file) $(last ${key}restore_binary) s," \
      "verify (binary) $(last ${key}verify_binary) s; XML info file: restore sealed $(last ${key}restore_sealed) s" \
      "($restored files), unsealed $(last ${key}restore_plain) s; check $(last ${key}check) s, sha256sum $(last sha) s;" \
      "tar -tvf $(last tar_tv) s, listing $(last ${key}listing) s ($listed items); verify $(last ${key}verify) s, tar -tf $(last tar_t) s"
  done
done
loads+=("$(cut -d' ' -f1-3 /proc/loadavg)")

m() { printf '%s\n' ${times[$1]} | median; }
ratio() { echo "scale=3; $1 / $2" | bc; }
echo "tree: $files files ($members members), $megabytes MiB ($kind); archive $(du -m "$archive" | cut -f1) MiB; runs=$runs"
echo "load (1, 5, 15 min) at each run's start and at the end: $(printf '[%s] ' "${loads[@]}")"
for side in "${sides[@]}"; do
  IFS='|' read -r key k d <<<"$side"
  echo "== ${key:-new_}: $k"
  echo "whole restore, binary info file (the default), with the check: median $(m ${key}restore_binary) s vs tar -I pigz -xf $(m tar_x) s: $(ratio "$(m ${key}restore_binary)" "$(m tar_x)") x"
  echo "verify, binary info file: median $(m ${key}verify_binary) s vs tar -I pigz -tf $(m tar_t) s: $(ratio "$(m ${key}verify_binary)" "$(m tar_t)") x"
  echo "whole restore, XML info file, with the check: median $(m ${key}restore_sealed) s: $(ratio "$(m ${key}restore_sealed)" "$(m tar_x)") x"
  echo "whole restore, XML info file, without the check: median $(m ${key}restore_plain) s: $(ratio "$(m ${key}restore_plain)" "$(m tar_x)") x"
  [ -n "${times[${key}check]:-}" ] &&
    echo "the check alone: median $(m ${key}check) s (sha256sum of the archive files $(m sha) s)"
  if [ -n "${times[${key}listing]:-}" ]; then
    echo "listing: median $(m ${key}listing) s vs tar -I pigz -tvf $(m tar_tv) s: $(ratio "$(m ${key}listing)" "$(m tar_tv)") x"
  fi
  echo "verify, XML info file: median $(m ${key}verify) s vs tar -I pigz -tf $(m tar_t) s: $(ratio "$(m ${key}verify)" "$(m tar_t)") x"
done
