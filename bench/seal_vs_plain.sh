#!/usr/bin/env bash
# Times what the seals of the archives cost, RUNS interleaved runs on a
# generated tree (see make_tree.py), and prints every run, the medians and
# the ratios:
#   kastell build (seals taken)       vs  the same build less the time to hash
#                                         its archive files with libcrypto
#                                         (openssl dgst -sha256, page cache warm;
#                                         its process start counts too, so the
#                                         cost of the seals is overstated)
#   kastell restore --to DIR (sealed) vs  the same restore of the archive with
#                                         its seals removed from the info files
#   kastell verify                    vs  tar -I pigz -tf of the same archive
# Usage: bench/seal_vs_plain.sh [FILES (100000)] [RUNS (3)] [KIND (realistic|small)].
# Environment: KASTELL=path overrides build/cli/kastell; TREE=folder times an
# existing tree instead of generating one.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
kastell="${KASTELL:-$here/build/cli/kastell}"
files=${1:-100000}
runs=${2:-3}
kind=${3:-realistic}
work=$(mktemp -d /tmp/vk-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
. "$here/bench/timing.sh"
bench_tree "$work" "$files" "$kind"

loads=()
for r in $(seq "$runs"); do
  export HOME="$work/home$r"
  mkdir -p "$HOME"
  "$kastell" prefs --quiet BackupInfoFormat 0 >/dev/null
  out="$work/out$r"
  mkdir -p "$out"
  loads+=("$(cut -d' ' -f1 /proc/loadavg)")
  name=$("$kastell" new --quiet "$tree")
  "$kastell" set --quiet "$name" --dest "$out"
  timed build "$kastell" build --quiet "$name"
  folder="$out/$name"
  archive=$(ls "$folder"/full*n.tgz)
  timed hash sh -c "openssl dgst -sha256 '$folder'/full* '$folder'/zf_* >/dev/null 2>&1 || true"

  timed verify sh -c "'$kastell' verify --quiet '$name' >/dev/null"
  timed tar_t sh -c "tar -I pigz -tf '$archive' >/dev/null"

  # Both restores from the same archive, in alternating order: the info
  # files with their seals, and copies of them without.
  mkdir -p "$work/sealed$r" "$work/plain$r" "$work/info$r"
  info="$HOME/Library/Application Support/Velmora Kastell/Backups/$name.bifx"
  cp "$info" "$work/info$r/copy.bifx"; cp "$folder/$name.bifx" "$work/info$r/beside.bifx"
  sealed() { cp "$work/info$r/copy.bifx" "$info"; cp "$work/info$r/beside.bifx" "$folder/$name.bifx"; }
  if [ $((r % 2)) = 1 ]; then
    sealed; timed restore_sealed "$kastell" restore --quiet "$name" --to "$work/sealed$r"
    unseal_info "$info" "$folder/$name.bifx"; timed restore_plain "$kastell" restore --quiet "$name" --to "$work/plain$r"
  else
    unseal_info "$info" "$folder/$name.bifx"; timed restore_plain "$kastell" restore --quiet "$name" --to "$work/plain$r"
    sealed; timed restore_sealed "$kastell" restore --quiet "$name" --to "$work/sealed$r"
  fi
  rm -rf "$work/sealed$r" "$work/plain$r" "$work/info$r" "$out"
  echo "run $r: build $(echo ${times[build]} | awk '{print $NF}') s (hashing $(echo ${times[hash]} | awk '{print $NF}') s)," \
    "restore sealed $(echo ${times[restore_sealed]} | awk '{print $NF}') s, unsealed $(echo ${times[restore_plain]} | awk '{print $NF}') s," \
    "verify $(echo ${times[verify]} | awk '{print $NF}') s, tar -I pigz -tf $(echo ${times[tar_t]} | awk '{print $NF}') s"
done

m() { printf '%s\n' ${times[$1]} | median; }
build=$(m build); hash=$(m hash)
echo "tree: $files files, $megabytes MiB ($kind); runs=$runs; load at the starts: ${loads[*]}"
echo "median build $build s, of it hashing $hash s: with seals / without = $(echo "scale=3; $build / ($build - $hash)" | bc)"
echo "median restore with the check $(m restore_sealed) s, without $(m restore_plain) s: ratio $(echo "scale=3; $(m restore_sealed) / $(m restore_plain)" | bc)"
echo "median verify $(m verify) s, tar -I pigz -tf $(m tar_t) s: ratio $(echo "scale=3; $(m verify) / $(m tar_t)" | bc)"
