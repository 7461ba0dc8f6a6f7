#!/usr/bin/env bash
# The Linux program at rest on a private desktop (Xvfb, a session bus with the fake notification
# service and StatusNotifierWatcher, so the tray icon is up): after a warm-up, the CPU time,
# resident memory and wake-ups over a minute with nothing happening (the clipboard watchers still
# look every second). Goals: at most 60 ms of CPU a minute and 8 MB resident.
#   bench/idle-linux.sh [program] [seconds]     (default build/linux/tandempaste, 60)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${TANDEMPASTE_BENCH_DESKTOP:-}" ]; then
    TANDEMPASTE_BENCH_DESKTOP=1 exec "$root/scripts/with-desktop" "$0" "$@"
fi
program=$(realpath "${1:-$root/build/linux/tandempaste}")
seconds=${2:-60}
source "$root/tests/e2e/checks.sh"
export HOME=$work XDG_CONFIG_HOME=$work/config

/usr/bin/python3 "$root/tests/linux/fakes/fake_notifications.py" "$work/notes" >"$work/notifier.out" &
pids+=($!)
/usr/bin/python3 "$root/tests/linux/fakes/fake_watcher.py" >"$work/watcher.out" &
pids+=($!)
port=$(free_port)
for _ in $(seq 100); do
    grep -q ready "$work/notifier.out" && grep -q ready "$work/watcher.out" && break
    sleep 0.1
done
"$program" -port "$port" >/dev/null 2>"$work/err" &
pid=$!
pids+=("$pid")
for _ in $(seq 100); do
    grep -q 'registered ' "$work/watcher.out" && grep -q 'Server starting' "$work/err" && break
    sleep 0.1
done
grep -q 'registered ' "$work/watcher.out" || { echo "the program did not start" >&2; exit 1; }
sleep 5 # start-up work is not idle time

echo "program: $program ($(stat -c %s "$program") bytes)"
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
# Per thread: "tid name context-switches run-time-ns".
threads() {
    local task
    for task in /proc/"$pid"/task/*; do
        printf '%s %s %s %s\n' "${task##*/}" "$(tr ' ' _ <"$task/comm")" \
            "$(awk '/^(non)?voluntary_ctxt_switches/ {n += $2} END {print n}' "$task/status")" \
            "$(awk '{print $1}' "$task/schedstat")"
    done
}
hz=$(getconf CLK_TCK)
ticks_before=$(ticks)
threads >"$work/before"
rss=()
for _ in $(seq "$seconds"); do
    rss+=("$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")")
    sleep 1
done
ticks_after=$(ticks)
threads >"$work/after"

median_rss=$(printf '%s\n' "${rss[@]}" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}')
# Threads present at both ends; one that came or went within the minute is named alone.
awk -v n="$seconds" -v ticks=$((ticks_after - ticks_before)) -v hz="$hz" -v rss="$median_rss" '
    NR == FNR {name[$1] = $2; switches[$1] = $3; run[$1] = $4; next}
    ($1 in switches) {
        rate = ($3 - switches[$1]) / n
        ms = ($4 - run[$1]) / 1e6
        lines = lines sprintf("  thread %-8s %-16s %6.2f wake-ups/s %8.2f ms CPU\n", $1, name[$1], rate, ms)
        wakeups += rate; cpu += ms; delete switches[$1]; next
    }
    {lines = lines sprintf("  thread %s %s started within the minute\n", $1, $2)}
    END {
        for (tid in switches) lines = lines sprintf("  thread %s %s ended within the minute\n", tid, name[tid])
        perMinute = cpu * 60 / n
        printf "CPU at rest: %.1f ms a minute (run time of the threads; /proc/PID/stat counts %d ms), " \
            "goal at most 60: %s\n", perMinute, ticks * 1000 / hz, perMinute <= 60 ? "met" : "NOT met"
        printf "resident memory (median of %d samples): %.1f MiB (%d KiB), goal at most 8 MB: %s\n",
            n, rss / 1024, rss, rss * 1024 <= 8000000 ? "met" : "NOT met"
        printf "wake-ups: %.2f a second in all (context switches, voluntary and not), by thread:\n", wakeups
        printf "%s", lines
    }' "$work/before" "$work/after"
