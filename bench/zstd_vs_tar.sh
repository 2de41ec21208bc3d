#!/usr/bin/env bash
# Times a kastell build with zstd against plain GNU tar and against a gzip
# (pigz) build of the same tree, RUNS interleaved runs, with the restores
# and the archive sizes:
#   kastell build, zstd          vs  tar -cf (no compression) of the same tree
#                                vs  kastell build, gzip (pigz)
#                                vs  tar -I 'zstd -T0 -LEVEL' -cf
#   kastell restore of each      vs  tar -xf of the plain archive
#   archive sizes: zstd, gzip, plain
# Every tar command gets the attribute and ACL options kastell uses by
# default. Prints every run with the load, the medians and the ratios.
# Usage: bench/zstd_vs_tar.sh [TREE (a generated realistic tree of FILES files)] [RUNS (3)]
# Environment: KASTELL=path overrides build/cli/kastell; FILES=100000.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
kastell="${KASTELL:-$here/build/cli/kastell}"
runs=${2:-3}
work=$(mktemp -d /tmp/vk-zstd.XXXXXX)
trap 'rm -rf "$work"' EXIT
if [ -n "${1:-}" ]; then
  tree=$(realpath "$1")
else
  tree="$work/tree"
  python3 "$here/bench/make_tree.py" "$tree" "${FILES:-100000}" realistic
fi
parent=$(dirname "$tree"); base=$(basename "$tree")
files=$(find "$tree" -type f | wc -l)
bytes=$(du -sm "$tree" | cut -f1)
level=$(grep -o 'kZstdLevel = [0-9]*' "$here/engine/CTarCommand.h" | grep -o '[0-9]*$')
tar_opts=(--xattrs '--xattrs-include=user.*' '--xattrs-exclude=user.com.apple.*' --acls)

. "$here/bench/timing.sh"
declare -A sizes
new_home() {  # a HOME of its own: a build loads every backup of the registry
  export HOME="$1"
  mkdir -p "$HOME"
}
archive_of() { find "$1" -maxdepth 2 -name "full*n.$2" -print -quit; }

loads=()
for r in $(seq "$runs"); do
  out="$work/out$r"
  mkdir -p "$out"
  loads+=("$(cut -d' ' -f1 /proc/loadavg)")
  timed tar_c tar "${tar_opts[@]}" -cf "$out/plain.tar" -C "$parent" "$base"
  sizes[plain]+="$(stat -c %s "$out/plain.tar") "
  mkdir -p "$work/x"
  timed tar_x tar "${tar_opts[@]}" -xf "$out/plain.tar" -C "$work/x"
  rm -rf "$work/x" "$out/plain.tar"
  timed tar_z tar "${tar_opts[@]}" -I "zstd -T0 -$level" -cf "$out/tar.tar.zst" -C "$parent" "$base"
  rm -f "$out/tar.tar.zst"

  for kind in zstd gzip; do
    new_home "$work/home-$kind$r"
    name=$("$kastell" new --quiet --name "B$kind" "$tree")
    "$kastell" set --quiet "$name" --dest "$out/$kind" --compression "$kind"
    timed "k_build_$kind" "$kastell" build --quiet "$name"
    ext=$([ "$kind" = zstd ] && echo tar.zst || echo tgz)
    sizes[$kind]+="$(stat -c %s "$(archive_of "$out/$kind" "$ext")") "
    mkdir -p "$work/x-$kind"
    timed "k_restore_$kind" "$kastell" restore --quiet "$name" --to "$work/x-$kind"
    if [ "$r" = 1 ] && ! diff -r "$tree" "$work/x-$kind/$base" >/dev/null; then
      echo "warning: the $kind restore differs from the tree" >&2
    fi
    rm -rf "$work/x-$kind" "$out/$kind" "$work/home-$kind$r"
  done
  rm -rf "$out"
  echo "run $r (load at start ${loads[-1]}, now $(cut -d' ' -f1-3 /proc/loadavg)):" \
    "tar -cf $(echo ${times[tar_c]} | awk '{print $NF}') s," \
    "kastell zstd $(echo ${times[k_build_zstd]} | awk '{print $NF}') s," \
    "kastell gzip $(echo ${times[k_build_gzip]} | awk '{print $NF}') s"
done

m() { printf '%s\n' ${times[$1]} | median; }
ms() { printf '%s\n' ${sizes[$1]} | median; }
row() {  # row LABEL KEY BASEKEY
  printf '%-44s %8.3f s  vs %8.3f s   ratio %6.2f   (runs: %s / %s)\n' "$1" "$(m "$2")" "$(m "$3")" \
    "$(echo "scale=3; $(m "$2") / $(m "$3")" | bc)" "${times[$2]% }" "${times[$3]% }"
}
echo "tree=$tree files=$files size=${bytes} MiB runs=$runs zstd level $level (medians; load at each run: ${loads[*]})"
row "kastell build zstd vs tar -cf" k_build_zstd tar_c
row "kastell build zstd vs kastell build gzip" k_build_zstd k_build_gzip
row "kastell build zstd vs tar -I zstd -cf" k_build_zstd tar_z
row "kastell build gzip vs tar -cf" k_build_gzip tar_c
row "kastell restore zstd vs tar -xf (plain)" k_restore_zstd tar_x
row "kastell restore gzip vs tar -xf (plain)" k_restore_gzip tar_x
row "kastell restore zstd vs kastell restore gzip" k_restore_zstd k_restore_gzip
echo "sizes (MB): plain $(echo "scale=1; $(ms plain) / 1000000" | bc), gzip $(echo "scale=1; $(ms gzip) / 1000000" | bc)," \
  "zstd $(echo "scale=1; $(ms zstd) / 1000000" | bc); zstd / gzip $(echo "scale=3; $(ms zstd) / $(ms gzip)" | bc)"
