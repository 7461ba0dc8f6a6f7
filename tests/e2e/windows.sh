#!/usr/bin/env bash
# End-to-end checks of the Windows program under Wine with the real clipboard. Wine bridges its
# clipboard to the X display, where xclip plays the other program on the desktop. Then login start
# across a restart from the settings form, and balloons only when notifications are on.
#   tests/e2e/windows.sh path/to/tandempaste.exe
set -uo pipefail
exe=$1
# Always a display of its own: the checks replace the clipboard's content.
unset DISPLAY
source "$(dirname "$0")/../../scripts/wine-env"
wine_idle || { wine_cleanup; exit 1; }
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
source "$(dirname "$0")/checks.sh"
trap 'end_started
    # The prefix is left without a login start entry.
    wine reg delete "$run_key" /v Tandempaste /f >/dev/null 2>&1
    wine_cleanup
    rm -rf "$work"' EXIT

http() { # port, password, path, curl arguments...
    local url="http://127.0.0.1:$1$3" password=$2
    shift 3
    curl -s --max-time 20 -H "X-Password: $password" -H 'X-Client-Name: e2e' "$@" "$url"
}
get() { http "$1" "$2" /get; }
poll() { http "$1" "$2" /poll -H "X-Version: $3"; }
status_of_poll() { http "$1" "$2" /poll -H 'X-Version: 1' -o /dev/null -w '%{http_code}'; }
set_clipboard() { # port, password, kind, version, data
    http "$1" "$2" /set -o /dev/null -w '%{http_code}' -H "X-Content-Type: $3" \
        -H "X-Version: $4" --data-binary "{\"data\":\"$5\"}"
}
guide() { curl -s --max-time 20 -H "Host: localhost:$1" "http://127.0.0.1:$1/"; }

field() { # name: from the JSON reply on stdin
    python3 -c 'import json, sys; print(json.load(sys.stdin).get(sys.argv[1], ""))' "$1"
}

# Small RGBA images, and their pixels read back with the standard library only.
png() { python3 "$(dirname "$0")/png.py" "$@"; }
same_pixels() { [ "$(png pixels "$1")" = "$(png pixels "$2")" ] && [ -n "$(png pixels "$1")" ]; }

# A balloon is a window of Wine's desktop process, shown beside its tray window for some seconds.
balloon_shown() {
    local id
    for id in $(xwininfo -root -tree | grep -F '("explorer.exe"' | grep -vF 'Wine System Tray' |
        grep -v ' 1x1+' | awk '{print $1}'); do
        xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && return 0
    done
    return 1
}
balloon_within() { # seconds
    for _ in $(seq $(($1 * 2))); do
        balloon_shown && return 0
        sleep 0.5
    done
    return 1
}
no_balloon_within() { ! balloon_within "$1"; }

# The Run value as the tray menu writes it: the argument vector joined by the Windows rules.
compose() {
    local line=() arg
    for arg in "$@"; do
        [[ -z $arg || $arg == *[[:blank:]]* ]] && arg="\"$arg\""
        line+=("$arg")
    done
    echo "${line[*]}"
}
run_value() {
    wine reg query "$run_key" /v Tandempaste 2>/dev/null | tr -d '\r' |
        sed -n 's/^ *Tandempaste *REG_SZ *//p'
}

# The first instance runs without notifications.
port=$(free_port)
wine "$exe" -port "$port" -password pw -notify 0 >"$work/out" 2>"$work/err" &
first=$!
pids+=("$first")
if ! wait_for "$work/err" "Server starting on http://localhost:$port"; then
    echo "FAILED: the program did not start"
    exit 1
fi

# Its lines end as the Linux program's do, in a bare LF.
check "log lines end in LF alone" test "$(grep -c $'\r' "$work/err")" = 0

# Text copied on the X side reaches the program with a fresh version.
text='hello from X é 中'
printf '%s' "$text" >"$work/x.txt"
before=$(date +%s)
xclip -quiet -selection clipboard -i "$work/x.txt" >/dev/null 2>&1 &
pids+=($!)
reply=
for _ in $(seq 20); do
    reply=$(get "$port" pw)
    [ "$(field data <<<"$reply")" = "$text" ] && break
    sleep 0.5
done
after=$(date +%s)
check "text copied on X is served" test "$(field data <<<"$reply")" = "$text"
check "served as text" test "$(field type <<<"$reply")" = text
version=$(field version <<<"$reply")
check "its version is the second of the change" \
    test "${version:-0}" -ge $((before - 1)) -a "${version:-0}" -le $((after + 1))

# Text set by a phone reaches X unchanged, and the program ignores its own write coming back.
pushed='from the phone ü 日本 ✓'
pushed_version=$((before - 1000))
texts=$(grep -c 'Text data:' "$work/err")
check "text is set" test "$(set_clipboard "$port" pw text "$pushed_version" "$pushed")" = 200
check "X reads the set text" \
    test "$(timeout 10 xclip -selection clipboard -o 2>/dev/null)" = "$pushed"
# Watching for balloons also gives the watcher a few ticks to see the write.
check "no balloon with -notify 0" no_balloon_within 6
check "own text write is not taken for a change" \
    test "$(grep -c 'Text data:' "$work/err")" = "$texts"
check "poll with the pushed version is in step" \
    test "$(poll "$port" pw "$pushed_version")" = '{"status":"ok"}'

# An image copied on X reaches the program.
png make 1 >"$work/x.png"
xclip -quiet -selection clipboard -t image/png -i "$work/x.png" >/dev/null 2>&1 &
pids+=($!)
reply=
for _ in $(seq 20); do
    reply=$(get "$port" pw)
    [ "$(field type <<<"$reply")" = image ] && break
    sleep 0.5
done
check "image copied on X is served" test "$(field type <<<"$reply")" = image
field data <<<"$reply" | base64 -d >"$work/served.png" 2>/dev/null
check "served image has the copied pixels" same_pixels "$work/served.png" "$work/x.png"

# An image set by a phone reaches X as PNG with the same pixels.
png make 3 >"$work/phone.png"
images=$(grep -c 'Image data:' "$work/err")
check "image is set" \
    test "$(set_clipboard "$port" pw image 77 "$(base64 -w0 "$work/phone.png")")" = 200
check "X is offered PNG" grep -qx 'image/png' \
    <(timeout 10 xclip -selection clipboard -t TARGETS -o 2>/dev/null)
timeout 10 xclip -selection clipboard -t image/png -o >"$work/x-read.png" 2>/dev/null
check "X reads the set pixels" same_pixels "$work/x-read.png" "$work/phone.png"
check "no balloon with -notify 0 after an image" no_balloon_within 4
check "own image write is not taken for a change" \
    test "$(grep -c 'Image data:' "$work/err")" = "$images"
check "poll with the pushed image version is in step" \
    test "$(poll "$port" pw 77)" = '{"status":"ok"}'

# Login start: the Run value holding the program's own command line is recognised.
exec_path=$(guide "$port" | python3 -c 'import html, re, sys
found = re.search(r"当前路径\(Run as\)：(.*?)</p>", sys.stdin.read())
print(html.unescape(found.group(1)) if found else "")')
check "guide page shows the program path" test -n "$exec_path"
check "guide page shows login start off" grep -qF '(AutoRun Status)：否(No)' <(guide "$port")
wine reg add "$run_key" /v Tandempaste /t REG_SZ /f \
    /d "$(compose "$exec_path" -port "$port" -password pw -notify 0)" >/dev/null 2>&1
check "guide page shows login start on" grep -qF '(AutoRun Status)：是(Yes)' <(guide "$port")

# The settings form restarts the program with the new options and rewrites the Run value.
new_port=$(free_port)
status=$(curl -s --max-time 20 -o /dev/null -w '%{http_code}' -H 'X-Password: pw' \
    -F "port=$new_port" -F password=newpw -F notify=on "http://127.0.0.1:$port/settings")
check "settings form accepted" test "$status" = 200
for _ in $(seq 300); do
    kill -0 "$first" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$first" 2>/dev/null; then
    check "old process exits" false
else
    wait "$first"
    check "old process exits with status 0" test $? -eq 0
fi
check "successor serves on the new port" \
    wait_for "$work/err" "Server starting on http://localhost:$new_port"
new_line=$(compose "$exec_path" -port "$new_port" -notify 1 -password newpw)
# The successor is found by its arguments, and so ended by its pid.
successor=
for dir in /proc/[0-9]*; do
    cmdline=$(tr '\0' ' ' 2>/dev/null <"$dir/cmdline")
    [[ $cmdline == "$exec_path -port $new_port -notify 1 -password newpw "* ]] &&
        successor=${dir#/proc/} && pids+=("$successor")
done
check "successor runs with the new options" test -n "$successor"
check "successor takes the new password" test "$(status_of_poll "$new_port" newpw)" = 200
check "successor refuses the old password" test "$(status_of_poll "$new_port" pw)" = 403
check "Run value holds the new command line" test "$(run_value)" = "$new_line"
check "successor sees login start on" grep -qF '(AutoRun Status)：是(Yes)' <(guide "$new_port")

# With notifications on, the same kind of write shows a balloon.
check "text is set on the successor" \
    test "$(set_clipboard "$new_port" newpw text 5 "balloon")" = 200
check "balloon with -notify 1" balloon_within 15

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
