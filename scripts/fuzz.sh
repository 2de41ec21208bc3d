#!/usr/bin/env bash
# Fuzzes with libFuzzer (clang, AddressSanitizer, UndefinedBehaviorSanitizer):
# "bif" the loading of binary info files, "plist" the XML property-list reader
# (XML info files, preferences), "tarlog" the tar log parser.
# Usage: scripts/fuzz.sh [SECONDS] [bif|plist|tarlog] (default 600 bif).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
seconds="${1:-600}"
target="${2:-bif}"
case "$target" in
bif | plist | tarlog) ;;
*)
  echo "unknown fuzz target \"$target\" (bif, plist or tarlog)" >&2
  exit 2
  ;;
esac
VK_WITH_FUZZER=1 bash scripts/install-deps.sh
cmake --preset fuzz >/dev/null
corpus=build-fuzz/$target-corpus
mkdir -p "$corpus" "build-fuzz/$target-crashes"
if [[ "$target" == bif ]]; then
  cmake --build build-fuzz --target vk_bif_fuzzer vk_bif_seed_writer
  build-fuzz/tests/fuzz/vk_bif_seed_writer "$corpus"
  # Files that once broke a load stay in the corpus.
  cp tests/fuzz/seeds/*.bif "$corpus"/
else
  cmake --build build-fuzz --target "vk_${target}_fuzzer"
  # Real files: info files and preferences the program wrote, and GNU tar's
  # own output of a build, a listing, a restore and its diagnostics.
  cp tests/fuzz/seeds/"$target"-* "$corpus"/
fi
export ASAN_OPTIONS=detect_leaks=1
"build-fuzz/tests/fuzz/vk_${target}_fuzzer" "$corpus" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
  -artifact_prefix="build-fuzz/$target-crashes/" -print_final_stats=1
