#!/usr/bin/env bash
# Renders the application's windows and dialogs to PNG files on Qt's
# offscreen platform (no display needed): every widget test whose suite
# name ends in "Screenshots" renders its shot into docs/screenshots/.
# Usage: scripts/screenshots.sh [FOLDER]   (default: docs/screenshots)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$here/docs/screenshots}")

bash "$here/scripts/install-deps.sh"
cmake --preset default -S "$here" >/dev/null
cmake --build "$here/build" --target vk_ui_tests

mkdir -p "$out"
# Each window part's shots are tests of its own file; add a line here only
# for shots that need something else.
#   SettingsScreenshotsTest.cpp: settings-window-24h, settings-panel-24h,
#   settings-panel-12h (forced British and American locales), settings-panel-zstd,
#   preferences-dialog, capture-pattern-panel, schedule-box-connected,
#   settings-window-connected, settings-panel-first-size.
QT_QPA_PLATFORM=offscreen VK_SCREENSHOT_DIR="$out" \
  "$here/build/tests/ui/vk_ui_tests" --gtest_filter='*Screenshots.*' --gtest_brief=1
ls -1 "$out"/*.png
