#!/usr/bin/env bash
# The HTTP service under load on loopback, beside nginx on the same machine:
#   1. GET /poll over 64 keep-alive connections (wrk), alternating with nginx answering the same
#      reply: requests per second and p99 latency, median of the rounds;
#   2. 256 pollers for 30 s: errors and resident memory over time;
#   3. 1,200 idle and half-sent connections from 127.0.0.1: the program's CPU, threads and
#      resident memory, and the latency of a poll from 127.0.0.2;
#   4. the peak memory of a 100 MB image push.
#     bench/http-load.sh [program]    (default build/linux/tandempaste; needs nginx and wrk)
set -euo pipefail
cd "$(dirname "$0")/.."
# The program needs an X display and a session bus: a private pair unless the caller gave one.
if [ -z "${TANDEMPASTE_BENCH_DESKTOP:-}" ]; then
    TANDEMPASTE_BENCH_DESKTOP=1 exec scripts/with-desktop "$0" "$@"
fi
program=${1:-build/linux/tandempaste}
rounds=${ROUNDS:-3}
seconds=${SECONDS_PER_ROUND:-10}
source tests/e2e/checks.sh
median() { sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
hwm_kib() { awk '/^VmHWM/ {print $2}' "/proc/$1/status"; }
threads() { awk '/^Threads/ {print $2}' "/proc/$1/status"; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

ours=$(free_port)
"$program" -port "$ours" -notify 0 >"$work/out" 2>"$work/err" &
program_pid=$!
pids+=("$program_pid")

theirs=$(free_port)
mkdir -p "$work/nginx"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
    # Our program logs every request too: equal work on both sides.
    access_log $work/nginx/access.log;
    client_body_temp_path $work/nginx;
    proxy_temp_path $work/nginx;
    fastcgi_temp_path $work/nginx;
    uwsgi_temp_path $work/nginx;
    scgi_temp_path $work/nginx;
    keepalive_requests 1000000;
    server {
        listen 127.0.0.1:$theirs;
        location = /poll { default_type "application/json; charset=utf-8"; return 200 '{"status":"ok"}'; }
    }
}
CONF
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
pids+=($!)
for port in "$ours" "$theirs"; do
    for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/poll" && break; sleep 0.1; done
done

# wrk's summary in plain numbers: requests per second, p99 in milliseconds, errors.
load() { # port connections seconds
    wrk -t2 -c"$2" -d"$3"s --latency -H 'X-Version: 0' -H 'X-Client-Name: bench' \
        "http://127.0.0.1:$1/poll" >"$work/wrk" 2>&1
    local rps p99 errors
    rps=$(awk '/^Requests\/sec/ {print $2}' "$work/wrk")
    p99=$(awk '$1 == "99%" {v=$2; if (v ~ /us$/) {sub("us","",v); v/=1000} else if (v ~ /ms$/) {sub("ms","",v)} else if (v ~ /s$/) {sub("s","",v); v*=1000}; print v}' "$work/wrk")
    errors=$(awk '/Socket errors/ {gsub(",",""); print $4+$6+$8+$10} /Non-2xx/ {print $NF}' "$work/wrk" | paste -sd+ | bc)
    echo "$rps ${p99:-0} ${errors:-0}"
}

echo "== 1. GET /poll, 64 keep-alive connections, $rounds rounds of ${seconds}s each, alternating"
for round in $(seq "$rounds"); do
    read -r rps p99 errors < <(load "$ours" 64 "$seconds")
    echo "$rps" >>"$work/ours.rps"; echo "$p99" >>"$work/ours.p99"
    echo "  round $round tandempaste: $rps req/s, p99 $p99 ms, errors $errors"
    read -r rps p99 errors < <(load "$theirs" 64 "$seconds")
    echo "$rps" >>"$work/nginx.rps"; echo "$p99" >>"$work/nginx.p99"
    echo "  round $round nginx:       $rps req/s, p99 $p99 ms, errors $errors"
done
ours_rps=$(median <"$work/ours.rps"); nginx_rps=$(median <"$work/nginx.rps")
echo "  median: tandempaste $ours_rps req/s (p99 $(median <"$work/ours.p99") ms)," \
    "nginx $nginx_rps req/s (p99 $(median <"$work/nginx.p99") ms)," \
    "ratio $(echo "scale=2; $ours_rps / $nginx_rps" | bc)x"

echo "== 2. 256 pollers for 30 s"
before=$(rss_kib "$program_pid")
( for _ in $(seq 30); do rss_kib "$program_pid"; sleep 1; done >"$work/rss" ) &
sampler=$!
read -r rps p99 errors < <(load "$ours" 256 30)
wait "$sampler"
echo "  $rps req/s, p99 $p99 ms, errors $errors; resident memory before ${before} KiB," \
    "during: min $(sort -n "$work/rss" | head -1), median $(median <"$work/rss"), max $(sort -n "$work/rss" | tail -1) KiB," \
    "after $(rss_kib "$program_pid") KiB"

echo "== 3. 1,200 idle and half-sent connections from 127.0.0.1"
threads_before=$(threads "$program_pid"); rss_before=$(rss_kib "$program_pid")
coproc holder { python3 bench/hold_connections.py "$ours" 1200; }
read -r kept <&"${holder[0]}"
ticks_before=$(cpu_ticks "$program_pid")
sleep 5
ticks_after=$(cpu_ticks "$program_pid")
for _ in $(seq 21); do
    curl -s -o /dev/null --interface 127.0.0.2 -H 'X-Version: 0' -H 'X-Client-Name: phone' \
        -w '%{time_total}\n' "http://127.0.0.1:$ours/poll"
done | awk '{print $1*1000}' >"$work/phone"
echo "  $kept by the server; in 5 s the program used $(( (ticks_after - ticks_before) * 1000 / $(getconf CLK_TCK) )) ms of CPU;" \
    "threads $threads_before -> $(threads "$program_pid"); resident memory $rss_before -> $(rss_kib "$program_pid") KiB;" \
    "a poll from 127.0.0.2: median $(median <"$work/phone") ms, max $(sort -g "$work/phone" | tail -1) ms"
exec {holder[1]}>&-
wait "$holder_PID" 2>/dev/null || true

echo "== 4. a 100 MB image push"
python3 - "$work/push.json" <<'PY'
import base64, os, struct, sys, zlib
ihdr = struct.pack(">IIBBBBB", 8000, 8000, 8, 6, 0, 0, 0)
png = b"\x89PNG\r\n\x1a\n" + struct.pack(">I", len(ihdr)) + b"IHDR" + ihdr + struct.pack(">I", zlib.crc32(b"IHDR" + ihdr))
png += os.urandom(75 * 1000 * 1000 - len(png))
with open(sys.argv[1], "wb") as out:
    out.write(b'{"data":"' + base64.b64encode(png) + b'"}')
PY
body=$(stat -c %s "$work/push.json")
rss_before=$(rss_kib "$program_pid"); hwm_before=$(hwm_kib "$program_pid")
status=$(curl -s -o /dev/null -w '%{http_code}' -H 'X-Version: 0' -H 'X-Content-Type: image' \
    -H 'Expect:' --data-binary @"$work/push.json" "http://127.0.0.1:$ours/set")
hwm_after=$(hwm_kib "$program_pid")
echo "  status $status; body $((body / 1024)) KiB; resident before $rss_before KiB, peak before $hwm_before KiB," \
    "peak after $hwm_after KiB: the push raised the peak by $(( (hwm_after - rss_before) )) KiB," \
    "$(echo "scale=2; ($hwm_after - $rss_before) * 1024 / $body" | bc)x the body"
