#!/usr/bin/env bash
# End-to-end checks of the Linux program on a real X clipboard and session bus: xclip plays the
# other program on the desktop, the fake notification service and StatusNotifierWatcher play the
# desktop's own, and the tray menu is driven over D-Bus as a panel drives it.
#   tests/e2e/linux.sh path/to/tandempaste
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# Always a display and bus of its own: the checks replace the clipboard's content and own the
# desktop's service names.
if [ -z "${TANDEMPASTE_E2E_DESKTOP:-}" ]; then
    TANDEMPASTE_E2E_DESKTOP=1 exec "$here/../../scripts/with-desktop" "$0" "$@"
fi
program=$(realpath "$1")
# The system's own: the fakes need its dbus-next, and it starts quickly.
python=/usr/bin/python3
source "$here/checks.sh"

# Login start and the browser stay out of the user's own settings: the autostart entry goes to a
# temporary folder, and xdg-open is a stand-in that writes down what it was asked to open.
export HOME=$work/home XDG_CONFIG_HOME=$work/config
mkdir -p "$HOME" "$work/bin"
cat >"$work/bin/xdg-open" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>"$work/opened"
EOF
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"
autostart=$XDG_CONFIG_HOME/autostart/Tandempaste.desktop

"$python" "$here/../linux/fakes/fake_notifications.py" "$work/notes" >"$work/notifier.out" 2>&1 &
pids+=($!)
"$python" "$here/../linux/fakes/fake_watcher.py" >"$work/watcher.out" 2>&1 &
pids+=($!)
if ! wait_for "$work/notifier.out" ready || ! wait_for "$work/watcher.out" ready; then
    echo "FAILED: the fake desktop services did not start"
    exit 1
fi

eventually() { # seconds, command...: true as soon as the command is
    local end=$(($(date +%s%N) / 1000000 + $1 * 1000))
    shift
    until "$@"; do
        [ $(($(date +%s%N) / 1000000)) -ge "$end" ] && return 1
        sleep 0.2
    done
}
# For what must not happen: the command stays false the whole time.
never_within() { ! eventually "$@"; }
ended() { ! kill -0 "$1" 2>/dev/null; }

http() { # path, curl arguments...: to the running instance
    local url="http://127.0.0.1:$port$1"
    shift
    curl -s --max-time 20 -H 'X-Password: pw' -H 'X-Client-Name: e2e' "$@" "$url"
}
poll() { http /poll -H "X-Version: $1"; }
set_clipboard() { # kind, version, data
    http /set -o /dev/null -w '%{http_code}' -H "X-Content-Type: $1" -H "X-Version: $2" \
        --data-binary "{\"data\":\"$3\"}"
}
field() { # name: from the JSON reply on stdin
    "$python" -c 'import json, sys; print(json.load(sys.stdin).get(sys.argv[1], ""))' "$1"
}
served() { # field, value: whether /get answers with it; the reply is left in $reply
    reply=$(http /get)
    [ "$(field "$1" <<<"$reply")" = "$2" ]
}
# Copies on X as another program does: xclip keeps serving until something else takes over.
copy() { # file, xclip arguments...
    local file=$1
    shift
    xclip -quiet -selection clipboard "$@" -i "$file" >/dev/null 2>&1 &
    pids+=($!)
}
read_x() { timeout 10 xclip -selection clipboard -o "$@" 2>/dev/null; }
log_count() { grep -c -- "$2" "$1"; }
logged() { sed 's/^[0-9/]* [0-9:]* //' "$1" | grep -qxF -- "$2"; } # file, line after its time
# The Notify calls the fake recorded, "summary<TAB>body<TAB>app name" a line.
notifications() {
    "$python" -c 'import json, sys
for line in open(sys.argv[1], encoding="utf-8"):
    call = json.loads(line)
    if call["call"] == "Notify":
        print(call["summary"], call["body"], call["app_name"], sep="\t")' "$work/notes"
}
notified() { notifications | grep -qxF -- "$(printf '%s\t%s\t%s' "$@")"; } # summary, body, app
menu() { "$python" "$here/tray_menu.py" "$item" "$@"; }
menu_shows() { [ "$(menu layout)" = "$1" ]; }
# A PNG file of random pixels: no two are alike, so only the same bytes can match.
png() { # width, height
    "$python" -c 'import os, struct, sys, zlib
width, height = int(sys.argv[1]), int(sys.argv[2])
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
rows = b"".join(b"\0" + os.urandom(width * 4) for _ in range(height))
sys.stdout.buffer.write(b"\x89PNG\r\n\x1a\n" +
    chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
    chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))' "$@"
}

# The first instance runs with notifications on and ends from its tray menu.
port=$(free_port)
"$program" -port "$port" -password pw >"$work/first.out" 2>"$work/first.err" &
first=$!
pids+=("$first")
if ! wait_for "$work/first.err" "Server starting on http://localhost:$port"; then
    echo "FAILED: the program did not start"
    cat "$work/first.err"
    exit 1
fi

# Text copied on X reaches the phone with a fresh version, asked for or polled from behind.
text='hello from X é 中 ✓'
printf '%s' "$text" >"$work/x.txt"
before=$(date +%s)
copy "$work/x.txt"
reply=
check "text copied on X is served" eventually 20 served data "$text"
after=$(date +%s)
check "served as text" test "$(field type <<<"$reply")" = text
version=$(field version <<<"$reply")
check "its version is the second of the copy" \
    test "${version:-0}" -ge $((before - 1)) -a "${version:-0}" -le $((after + 1))
reply=$(poll $((version - 1)))
check "a poll from behind gets the text" test "$(field data <<<"$reply")" = "$text"
check "with its version" test "$(field version <<<"$reply")" = "$version"

# Text pushed by the phone is on X, and the program does not take its own write for a copy.
pushed='from the phone ü 日本 ✓'
pushed_version=$((before - 1000))
texts=$(log_count "$work/first.err" 'Text data:')
check "text is set" test "$(set_clipboard text "$pushed_version" "$pushed")" = 200
check "X reads the pushed text" test "$(read_x)" = "$pushed"
text_copied() { [ "$(log_count "$work/first.err" 'Text data:')" != "$texts" ]; }
# Three clipboard ticks: time for the watcher to see the write come back.
check "own text write is not taken for a copy" never_within 3 text_copied
check "poll with the pushed version is in step" test "$(poll "$pushed_version")" = '{"status":"ok"}'
check "notification of the push" eventually 20 notified 'From [e2e]' "$pushed" Tandempaste

# An image copied on X reaches the phone byte for byte. It comes after the own write above was
# passed over: a copy within the same clipboard tick as a push would be taken for its echo.
png 300 200 >"$work/x.png"
copy "$work/x.png" -t image/png
check "image copied on X is served" eventually 20 served type image
field data <<<"$reply" | base64 -d >"$work/served.png" 2>/dev/null
check "with the copied bytes" cmp -s "$work/served.png" "$work/x.png"
check "with a fresh version" test "$(field version <<<"$reply")" -ge "$after"

# An image pushed by the phone is on X byte for byte.
png 120 80 >"$work/phone.png"
check "image is set" test "$(set_clipboard image 77 "$(base64 -w0 "$work/phone.png")")" = 200
check "X is offered PNG" grep -qx 'image/png' <(read_x -t TARGETS)
read_x -t image/png >"$work/x-read.png"
check "X reads the pushed bytes" cmp -s "$work/x-read.png" "$work/phone.png"

# The tray: the watcher took the item, whose menu holds the three entries and the separator.
check "the watcher got the tray item" wait_for "$work/watcher.out" "registered "
item=$(awk '$1 == "registered" {print $2; exit}' "$work/watcher.out")
unchecked=$'连接指南 (Guide)\n-----\n[ ] 开机自启 (Autorun)\n退出 (Exit)'
checked=$'连接指南 (Guide)\n-----\n[x] 开机自启 (Autorun)\n退出 (Exit)'
check "the menu as the panel reads it" menu_shows "$unchecked"

# Autorun writes the XDG autostart entry, readable by the user alone, and checks itself; a second
# click removes the entry again.
menu click '开机自启 (Autorun)'
check "Autorun checks its entry" eventually 20 menu_shows "$checked"
check "Autorun writes the autostart entry" test -f "$autostart"
check "readable by the user alone" test "$(stat -c %a "$autostart" 2>/dev/null)" = 600
check "starting this program" grep -qxF "Exec=$program -port $port -password pw" "$autostart"
menu click '开机自启 (Autorun)'
check "a second click unchecks it" eventually 20 menu_shows "$unchecked"
check "and removes the entry" test ! -e "$autostart"

# Guide hands the guide page to the desktop's browser.
opened() { [ "$(cat "$work/opened" 2>/dev/null)" = "http://localhost:$port" ]; }
menu click '连接指南 (Guide)'
check "Guide opens the guide page" eventually 20 opened

# Exit ends the program in order.
menu click '退出 (Exit)'
if eventually 30 ended "$first"; then
    wait "$first"
    check "Exit ends with status 0" test $? -eq 0
else
    check "Exit ends the program" false
fi
check "Exit is logged" logged "$work/first.err" 'Exit...'
check "the item leaves the watcher" wait_for "$work/watcher.out" "unregistered $item"

# A second instance, without notifications, ended by SIGTERM.
port=$(free_port)
"$program" -port "$port" -password pw -notify 0 >"$work/second.out" 2>"$work/second.err" &
second=$!
pids+=("$second")
check "the second instance starts" \
    wait_for "$work/second.err" "Server starting on http://localhost:$port"
recorded=$(notifications | wc -l)
notified_more() { [ "$(notifications | wc -l)" != "$recorded" ]; }
check "text is set with -notify 0" test "$(set_clipboard text 5 quiet)" = 200
check "X reads it" test "$(read_x)" = quiet
check "no notification with -notify 0" never_within 3 notified_more
kill -TERM "$second"
if eventually 30 ended "$second"; then
    wait "$second"
    check "SIGTERM ends with status 0" test $? -eq 0
else
    check "SIGTERM ends the program" false
fi
check "SIGTERM's exit is logged" logged "$work/second.err" 'Exit...'

# A third instance on an X server of its own that goes away: the program ends in order.
Xvfb -displayfd 3 -nolisten tcp 3>"$work/lost.display" 2>/dev/null &
lost_x=$!
pids+=("$lost_x")
eventually 10 test -s "$work/lost.display"
port=$(free_port)
DISPLAY=":$(head -n1 "$work/lost.display")" "$program" -port "$port" >/dev/null 2>"$work/lost.err" &
third=$!
pids+=("$third")
check "the third instance starts" \
    wait_for "$work/lost.err" "Server starting on http://localhost:$port"
kill "$lost_x"
if eventually 30 ended "$third"; then
    wait "$third"
    check "a lost X server ends the program with status 0" test $? -eq 0
else
    check "a lost X server ends the program" false
fi
check "the lost X server's exit is logged" logged "$work/lost.err" 'Exit...'

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
