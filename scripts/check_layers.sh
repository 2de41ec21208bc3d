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
[ "$status" -eq 0 ] && echo "include graph: one direction"
exit "$status"
