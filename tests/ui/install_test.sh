#!/usr/bin/env bash
# cmake --install into a prefix with a space and a quote in it: the bundle,
# the launchers, the icon, and a desktop entry that validates and whose
# Exec names the installed executable.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/my \"local\" prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

app="$prefix/lib/velmora-kastell/Velmora Kastell.app"
test -x "$app/Contents/MacOS/Velmora Kastell"
test -x "$app/Contents/Resources/VelmoraKastellAgent.app/Contents/MacOS/VelmoraKastellAgent"
test -f "$app/Contents/Info.plist"
test -x "$app/Contents/MacOS/gnutar"
test -x "$prefix/bin/kastell"
test "$(readlink "$prefix/bin/velmora-kastell")" = "$app/Contents/MacOS/Velmora Kastell"
test -f "$prefix/share/icons/hicolor/scalable/apps/com.quorvane.VelmoraKastell.svg"
# The icon in every size of the theme, each a PNG of that size.
for size in 16 22 24 32 48 64 128 256; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/com.quorvane.VelmoraKastell.png"
  python3 - "$png" "$size" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read(24)
assert data[:8] == b'\x89PNG\r\n\x1a\n', sys.argv[1]
width, height = struct.unpack('>II', data[16:24])
assert width == height == int(sys.argv[2]), (sys.argv[1], width, height)
PY
done
# The software centres' description validates.
metainfo="$prefix/share/metainfo/com.quorvane.VelmoraKastell.metainfo.xml"
test -f "$metainfo"
appstreamcli validate --no-net "$metainfo"
entry="$prefix/share/applications/com.quorvane.VelmoraKastell.desktop"
test -f "$entry"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry"
fi
grep -qx 'Icon=com.quorvane.VelmoraKastell' "$entry"
# The Exec line, unescaped as a desktop entry value and then as a quoted
# argument, is the executable's path.
exec_line=$(sed -n 's/^Exec=//p' "$entry")
python3 - "$exec_line" "$app/Contents/MacOS/Velmora Kastell" <<'PY'
import sys
value, expected = sys.argv[1], sys.argv[2]
# the string value's escapes
out, i = [], 0
while i < len(value):
    if value[i] == '\\' and i + 1 < len(value):
        out.append({'s': ' ', 'n': '\n', 't': '\t', 'r': '\r', '\\': '\\'}.get(value[i + 1], '\\' + value[i + 1])); i += 2
    else:
        out.append(value[i]); i += 1
value = ''.join(out)
assert value.startswith('"') and value.endswith('"'), value
arg, i = [], 1
while i < len(value) - 1:
    if value[i] == '\\':
        arg.append(value[i + 1]); i += 2
    else:
        arg.append(value[i]); i += 1
arg = ''.join(arg).replace('%%', '%')
assert arg == expected, (arg, expected)
PY
echo "install layout ok"
