#!/usr/bin/env bash
# Fuzzes the loading of binary info files with libFuzzer (clang, AddressSanitizer,
# UndefinedBehaviorSanitizer). Usage: scripts/fuzz.sh [SECONDS] (default 600).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
VK_WITH_FUZZER=1 bash scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build build-fuzz --target vk_bif_fuzzer vk_bif_seed_writer
corpus=build-fuzz/bif-corpus
mkdir -p "$corpus" build-fuzz/bif-crashes
build-fuzz/tests/fuzz/vk_bif_seed_writer "$corpus"
# Files that once broke a load stay in the corpus.
cp tests/fuzz/seeds/*.bif "$corpus"/
export ASAN_OPTIONS=detect_leaks=1
build-fuzz/tests/fuzz/vk_bif_fuzzer "$corpus" -max_total_time="${1:-600}" -rss_limit_mb=2048 -timeout=10 \
  -artifact_prefix=build-fuzz/bif-crashes/ -print_final_stats=1
