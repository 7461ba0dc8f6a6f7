#!/usr/bin/env bash
# The Windows program at rest under Wine: its size, and the CPU time, resident memory and wake-ups
# of its threads over a minute with nothing happening (the watchers still look at the clipboard
# every second).
#   bench/idle-windows.sh [seconds]
set -uo pipefail
cd "$(dirname "$0")/.."
exe=build/windows/tandempaste.exe
seconds=${1:-60}
source scripts/wine-env
trap 'kill "$launcher" 2>/dev/null; wine_cleanup' EXIT

echo "size: $(stat -c %s "$exe") bytes"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
wine "$exe" -port "$port" >/dev/null 2>&1 &
launcher=$!
pid=
for _ in $(seq 300); do
    pid=$(pgrep -f 'tandempaste\.exe -port '"$port" | head -1)
    [ -n "$pid" ] && curl -s -o /dev/null "http://127.0.0.1:$port/favicon.ico" && break
    sleep 0.2
done
[ -n "$pid" ] || { echo "the program did not start" >&2; exit 1; }
sleep 5 # start-up work is not idle time

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# Context switches of every thread, voluntary or not: how often the program wakes.
switches() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^(non)?voluntary_ctxt_switches/ {n += $2} END {print n}'; }
hz=$(getconf CLK_TCK)
before=$(ticks "$pid")
woken_before=$(switches "$pid")
rss=()
for _ in $(seq "$seconds"); do
    rss+=("$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")")
    sleep 1
done
after=$(ticks "$pid")
woken=$(($(switches "$pid") - woken_before))
median_rss=$(printf '%s\n' "${rss[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
awk -v p=$((after - before)) -v hz="$hz" -v n="$seconds" \
    -v rss="$median_rss" -v woken="$woken" 'BEGIN {
        printf "idle CPU over %d s: %.2f%% of one core (%.0f ms a minute)\n", n, 100 * p / hz / n,
            60000 * p / hz / n
        printf "wake-ups: %.2f a second\n", woken / n
        printf "resident memory (median of %d samples): %.1f MiB\n", n, rss / 1024
    }'
