#!/usr/bin/env bash
# The Debian package: its fields, its files, and the program in it running from the package's
# tree, on a private display and bus, with the version of the build on its guide page.
#   tests/e2e/deb.sh build/dist/tandempaste_VERSION_amd64.deb
set -uo pipefail
deb=$(realpath "$1")
version=$(basename "$deb" | sed -n 's/^tandempaste_\(.*\)_amd64\.deb$/\1/p')
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$(dirname "$0")/checks.sh"

field() { dpkg-deb -f "$deb" "$1"; }
check "package name" test "$(field Package)" = tandempaste
check "package version" test "$(field Version)" = "$version"
check "architecture" test "$(field Architecture)" = amd64
# dpkg-shlibdeps names what the program links against.
depends=$(field Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')
for library in libc6 libstdc++6 libsystemd0 libxcb1 libxcb-xfixes0; do
    check "depends on $library" grep -qxF "$library" <<<"$depends"
done
check "a maintainer" test -n "$(field Maintainer)"
check "a description" test "$(field Description | wc -l)" -ge 2

dpkg-deb -x "$deb" "$work/root"
tree="$work/root/usr"
check "the program in /usr/bin" test -x "$tree/bin/tandempaste"
check "no debugging symbols left" bash -c "! file '$tree/bin/tandempaste' | grep -q 'not stripped'"
check "a desktop entry" test -f "$tree/share/applications/tandempaste.desktop"
check "the desktop entry is valid" \
    desktop-file-validate "$tree/share/applications/tandempaste.desktop"
check "the desktop entry runs the program" \
    grep -qx 'Exec=tandempaste' "$tree/share/applications/tandempaste.desktop"
check "the desktop entry names the theme icon" \
    grep -qx 'Icon=tandempaste' "$tree/share/applications/tandempaste.desktop"
for size in 16 24 32 48 64 128 256; do
    icon="$tree/share/icons/hicolor/${size}x${size}/apps/tandempaste.png"
    check "a ${size}x${size} theme icon of that size" /usr/bin/python3 - "$icon" "$size" <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
size = int(sys.argv[2])
sys.exit(0 if data[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", data[16:24]) == (size, size)
         else 1)
EOF
done
check "the licence as the copyright file" \
    cmp -s "$tree/share/doc/tandempaste/copyright" "$root/LICENSE"
check "the phone recipe" cmp -s "$tree/share/doc/tandempaste/phone.md" "$root/docs/phone.md"
check "only /usr" test "$(ls "$work/root")" = usr

# The packaged program runs and tells its version.
port=$(free_port)
"$root/scripts/with-desktop" "$tree/bin/tandempaste" -port "$port" -notify 0 \
    >"$work/out" 2>"$work/err" &
program=$!
pids+=("$program")
check "the packaged program serves" \
    wait_for "$work/err" "Server starting on http://localhost:$port"
check "its guide page shows the version" grep -qF "<footer>Tandempaste $version</footer>" \
    <(curl -s --max-time 20 "http://localhost:$port/")
kill "$program"
wait "$program"
pids=()
check "it ends in order" grep -qF 'Exit...' "$work/err"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
