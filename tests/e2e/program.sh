#!/usr/bin/env bash
# End-to-end checks of the real program: options, start-up lines, serving, a second instance.
#   tests/e2e/program.sh LAUNCHER...      e.g. build/linux/tandempaste, or scripts/wine-run x.exe
set -uo pipefail
launcher=("$@")
source "$(dirname "$0")/checks.sh"

# -h prints the usage summary and ends with status 0.
"${launcher[@]}" -h >"$work/help.out" 2>"$work/help.err"
check "-h exits 0" test $? -eq 0
check "-h prints the usage summary" grep -q '^Usage of .*:' "$work/help.err"
check "usage lists -port" grep -qF 'HTTP Server Port (default 9273)' "$work/help.err"

# An undefined option ends with status 2 and its message.
"${launcher[@]}" -bogus 1 >/dev/null 2>"$work/bogus.err"
check "undefined option exits 2" test $? -eq 2
check "undefined option message" grep -qxF 'flag provided but not defined: -bogus' \
    <(tr -d '\r' <"$work/bogus.err")
"${launcher[@]}" -port abc >/dev/null 2>"$work/abc.err"
check "malformed port exits 2" test $? -eq 2
check "malformed port message" grep -qF 'invalid value "abc" for flag -port: parse error' \
    "$work/abc.err"

# A running instance logs its settings and serves the static routes.
port=$(free_port)
"${launcher[@]}" -port "$port" -password 's3cret' -notify 0 >"$work/first.out" \
    2>"$work/first.err" &
pids+=($!)
check "start-up line" wait_for "$work/first.err" "Port: $port Notify: 0"
check "server line" wait_for "$work/first.err" "Server starting on http://localhost:$port"
sleep 0.5
check "password is never logged" bash -c "! grep -q s3cret '$work/first.err' '$work/first.out'"
status=$(curl -s -o "$work/favicon" -w '%{http_code}' "http://127.0.0.1:$port/favicon.ico")
check "favicon served" test "$status" = 200
check "favicon is the icon" test "$(stat -c %s "$work/favicon")" = 4286
status=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/nothing")
check "gate refuses without the password" test "$status" = 403

reply=$(curl -s -H 'X-Password: s3cret' -H 'X-Version: 42' -H 'X-Client-Name: e2e' \
    "http://127.0.0.1:$port/poll")
check "a poll is answered" test "$reply" = '{"status":"ok"}'

# A second instance on the same port keeps running but serves nothing.
"${launcher[@]}" -port "$port" >"$work/second.out" 2>"$work/second.err" &
second=$!
pids+=($second)
check "second instance reports the bind failure" \
    wait_for "$work/second.err" "server failed to start: "
sleep 1
check "second instance keeps running" kill -0 "$second"
check "first instance still serves" test "$(curl -s -o /dev/null -w '%{http_code}' \
    "http://127.0.0.1:$port/favicon.ico")" = 200

# On Linux, SIGTERM ends the program in order, like Exit in the tray.
if [ "${launcher[0]}" != wine ]; then
    first=${pids[0]}
    kill -TERM "$first"
    wait "$first"
    check "SIGTERM ends with status 0" test $? -eq 0
    check "exit logged" grep -qF 'Exit...' "$work/first.err"
fi

# A settings change replaces the process: the successor serves on the new port with the new
# password, writing to the same standard error, and the old process ends with status 0.
if [ "${launcher[0]}" != wine ]; then
    export XDG_CONFIG_HOME="$work/config" # login start stays out of the user's own settings
    old_port=$(free_port)
    new_port=$(free_port)
    "${launcher[@]}" -port "$old_port" -password old >"$work/restart.out" 2>"$work/restart.err" &
    old=$!
    pids+=($old)
    check "restart: first instance serves" \
        wait_for "$work/restart.err" "Server starting on http://localhost:$old_port"
    sleep 0.3
    status=$(curl -s -o /dev/null -w '%{http_code}' -H 'X-Password: old' \
        -F "port=$new_port" -F 'password=new one' "http://127.0.0.1:$old_port/settings")
    check "restart: settings accepted" test "$status" = 200
    wait "$old"
    check "restart: old process ends with status 0" test $? -eq 0
    check "restart: successor starts with the new options" \
        wait_for "$work/restart.err" "Server starting on http://localhost:$new_port"
    sleep 0.3
    successor=
    for d in /proc/[0-9]*; do
        if tr '\0' ' ' <"$d/cmdline" 2>/dev/null |
            grep -qxF -- "${launcher[*]} -port $new_port -notify 0 -password new one "; then
            successor=${d#/proc/}
            pids+=("$successor")
        fi
    done
    check "restart: successor found by its command line" test -n "$successor"
    reply=$(curl -s -H 'X-Password: new one' -H 'X-Version: 1' "http://127.0.0.1:$new_port/poll")
    check "restart: new password accepted" test "$reply" = '{"status":"ok"}'
    status=$(curl -s -o /dev/null -w '%{http_code}' -H 'X-Password: old' \
        "http://127.0.0.1:$new_port/poll")
    check "restart: old password refused" test "$status" = 403
    status=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$old_port/favicon.ico")
    check "restart: old port closed" test "$status" = 000
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
