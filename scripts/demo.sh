#!/usr/bin/env bash
# Installs what is missing, builds, and backs up a folder (default: the small
# sample tree of the repository). Usage: scripts/demo.sh [FOLDER]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
folder=$(realpath "${1:-$here/samples/SampleTree}")

bash "$here/scripts/install-deps.sh"
cmake --preset default -S "$here" >/dev/null
cmake --build "$here/build" --target kastell vk_bundle

name=$(basename "$folder")
"$here/build/cli/kastell" create "$name" "$folder"
