# Sourced by the end-to-end scripts and benchmarks: a scratch folder, counting checks, free ports,
# waiting for log lines.

# The scratch folder and the processes started in the background (their ids in `pids`) go when
# the script ends. A script with more to undo sets a trap of its own that calls end_started.
work=$(mktemp -d)
pids=()
end_started() {
    [ ${#pids[@]} -gt 0 ] || return 0 # a bare wait would wait for every child, Xvfb too
    kill "${pids[@]}" 2>/dev/null || true
    wait "${pids[@]}" 2>/dev/null || true
}
cleanup() {
    end_started
    rm -rf "$work"
}
trap cleanup EXIT
passed=0
failed=0

check() { # description, command...
    local what=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $what"
    fi
}

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])'
}

wait_for() { # file, text: up to 60 s, for Wine's first start
    for _ in $(seq 600); do
        grep -qF -- "$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}
