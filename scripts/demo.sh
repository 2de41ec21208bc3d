#!/usr/bin/env bash
# Installs what is missing, builds the application and `kastell`, and backs
# up a folder (default: the small sample tree of the repository) into
# ~/Backups with the command line; prints the archive made and how to look
# into it and restore it. Then starts the application showing that backup
# when there is a display (DISPLAY or WAYLAND_DISPLAY), or prints the
# command that starts it.
# Usage: scripts/demo.sh [FOLDER]   (VK_DEMO_DEST overrides ~/Backups)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
folder=$(realpath "${1:-$here/samples/SampleTree}")
dest="${VK_DEMO_DEST:-$HOME/Backups}"

bash "$here/scripts/install-deps.sh"
cmake --preset default -S "$here" >/dev/null
cmake --build "$here/build" --target kastell vk_bundle velmora_kastell_app VelmoraKastellAgent

kastell="$here/build/cli/kastell"
app="$here/build/Velmora Kastell.app/Contents/MacOS/Velmora Kastell"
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
echo
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  echo "Starting Velmora Kastell with \"$name\" shown."
  setsid "$app" --show "$name" >/dev/null 2>&1 < /dev/null &
else
  printf 'No display here. On a desktop, start the application with:\n  %q --show %q\n' "$app" "$name"
fi
