#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the whole suite in
# the normal build, then the fast (model) tests of core and the registry
# again under AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

bash scripts/install-deps.sh

jobs=$(nproc)
cmake --preset default >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake --preset asan >/dev/null
cmake --build build-asan -j "$jobs" --target vk_core_tests vk_registry_tests
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The fast tests of both programs (their end-to-end ones ran above), each
# program in one run: a process per test costs much more under sanitizers.
for t in core registry; do
  slow=$(ctest --test-dir build-asan -N -L slow -L "^$t\$" | sed -n 's/^ *Test *#[0-9]*: //p' | paste -sd:)
  echo "== $t fast tests (sanitizers)"
  "build-asan/tests/$t/vk_${t}_tests" --gtest_brief=1 --gtest_filter="-$slow"
done
