#!/usr/bin/env bash
# Installs what is missing, builds, and backs up a folder (default: the small
# sample tree of the repository) into ~/Backups with the kastell command line;
# prints the archive made and how to look into it and restore it.
# Usage: scripts/demo.sh [FOLDER]   (VK_DEMO_DEST overrides ~/Backups)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
folder=$(realpath "${1:-$here/samples/SampleTree}")
dest="${VK_DEMO_DEST:-$HOME/Backups}"

bash "$here/scripts/install-deps.sh"
cmake --preset default -S "$here" >/dev/null
cmake --build "$here/build" --target kastell vk_bundle

kastell="$here/build/cli/kastell"
name=$(basename "$folder")
# A second run builds the same backup again.
if ! "$kastell" show --quiet "$name" 2>/dev/null | grep -qxF "item: $folder"; then
  name=$("$kastell" new --quiet "$folder")
fi
"$kastell" set "$name" --dest "$dest"
"$kastell" build "$name"
archive=$("$kastell" archives "$name" | head -1 | cut -f2)
echo
echo "Backup \"$name\" of $folder is in: $archive"
echo "Its contents:   $kastell contents \"$name\""
echo "Restore it:     mkdir -p /tmp/restored && $kastell restore \"$name\" --to /tmp/restored"
echo "(or with tar:   tar -xzf \"$archive\" -C /tmp/restored)"
