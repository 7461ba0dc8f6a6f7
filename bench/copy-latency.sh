#!/usr/bin/env bash
# The time from a copy of a 4K (3840x2160) PNG on X, by xclip, to the GET /get reply carrying it,
# on a private display: the median of several runs. The clipboard is looked at once a second, so
# up to about a second is expected.
#   bench/copy-latency.sh [program] [runs]     (default build/linux/tandempaste, 15)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${TANDEMPASTE_BENCH_DESKTOP:-}" ]; then
    TANDEMPASTE_BENCH_DESKTOP=1 exec "$root/scripts/with-desktop" "$0" "$@"
fi
program=$(realpath "${1:-$root/build/linux/tandempaste}")
runs=${2:-15}
source "$root/tests/e2e/checks.sh"
export HOME=$work XDG_CONFIG_HOME=$work/config

port=$(free_port)
"$program" -port "$port" -notify 0 >/dev/null 2>"$work/err" &
pids+=($!)
for _ in $(seq 100); do
    grep -q 'Server starting' "$work/err" && break
    sleep 0.1
done
grep -q 'Server starting' "$work/err" || { echo "the program did not start" >&2; exit 1; }
/usr/bin/python3 "$root/bench/copy_latency.py" "$port" "$runs"
