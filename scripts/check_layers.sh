#!/usr/bin/env bash
# Fails when a file of a lower library includes a header of a higher one.
# The libraries depend in one direction only:
#   platform <- engine <- core <- registry <- ui, cli, agent, burn
# (burn may use the registry; ui may use burn).
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A allowed=(
  [platform]="platform"
  [engine]="platform engine"
  [core]="platform engine core"
  [registry]="platform engine core registry"
  [burn]="platform engine core registry burn"
  [agent]="platform engine core registry agent"
  [cli]="platform engine core registry burn cli"
  [ui]="platform engine core registry burn ui"
)
status=0
for layer in "${!allowed[@]}"; do
  [ -d "$layer" ] || continue
  while IFS= read -r hit; do
    file=${hit%%:*}
    target=$(sed -E 's/.*#include "([a-z]+)\/.*/\1/' <<<"$hit")
    case " ${allowed[$layer]} " in
      *" $target "*) ;;
      *) echo "upward include: $hit"; status=1 ;;
    esac
  done < <(grep -rnE '#include "(platform|engine|core|registry|burn|agent|cli|ui)/' "$layer" \
             --include='*.h' --include='*.cpp' || true)
done
# The build files link in the same direction: a library's
# target_link_libraries names no library of a folder it may not include.
for layer in "${!allowed[@]}"; do
  [ -f "$layer/CMakeLists.txt" ] || continue
  while IFS= read -r lib; do
    target=${lib#vk_}
    case " ${allowed[$layer]} " in
      *" $target "*) ;;
      *) echo "upward link: $layer/CMakeLists.txt links $lib"; status=1 ;;
    esac
  done < <(tr '\n' ' ' <"$layer/CMakeLists.txt" | grep -oE 'target_link_libraries\([^)]*\)' |
             grep -oE '\bvk_[a-z]+\b' | sort -u || true)
done
[ "$status" -eq 0 ] && echo "include graph and links: one direction"
exit "$status"
