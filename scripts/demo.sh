#!/usr/bin/env bash
# Installs what is missing, builds, and backs up a folder (default: the small
# sample tree of the repository) into ~/Backups with the kastell command line.
# Usage: scripts/demo.sh [FOLDER]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
folder=$(realpath "${1:-$here/samples/SampleTree}")
dest="${VK_DEMO_DEST:-$HOME/Backups}"

bash "$here/scripts/install-deps.sh"
cmake --preset default -S "$here" >/dev/null
cmake --build "$here/build" --target kastell vk_bundle

kastell="$here/build/cli/kastell"
name=$("$kastell" create --quiet --dest "$dest" "$(basename "$folder")" "$folder" | sed -n '1s/^Backup "\(.*\)"$/\1/p')
"$kastell" build "$name"
archive=$(find "$dest/$name" -maxdepth 1 -name '*n.t[ag][rz]' -printf '%T@ %p\n' | sort -n | tail -1 | cut -d' ' -f2-)
echo
echo "Backup \"$name\" of $folder is in: $archive"
echo "Its contents:  tar -tvf \"$archive\""
echo "Restore it:    mkdir -p /tmp/restored && tar -xf \"$archive\" -C /tmp/restored"
