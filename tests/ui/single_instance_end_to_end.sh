#!/usr/bin/env bash
# Many launches of the utility at the same moment, in a few rounds: each time exactly one keeps running
# and every other exits with status 0.
#   single_instance_end_to_end.sh <quavella executable> [rounds] [launches per round]
set -u
app=$1
rounds=${2:-3}
launches=${3:-8}

scratch=$(mktemp -d)
chmod 700 "$scratch"
mkdir -m 700 "$scratch/runtime"
export HOME=$scratch XDG_CONFIG_HOME=$scratch/config XDG_RUNTIME_DIR=$scratch/runtime
export QT_QPA_PLATFORM=offscreen XDG_CURRENT_DESKTOP=X-Quavella-Test
unset DBUS_SESSION_BUS_ADDRESS

pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

alive() {
    local n=0
    for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && n=$((n + 1)); done
    echo $n
}

for round in $(seq 1 "$rounds"); do
    # Every launch waits at a gate (a FIFO) and all go through when it opens.
    gate=$scratch/gate
    mkfifo "$gate"
    pids=()
    for i in $(seq 1 "$launches"); do
        ( read -r _ < "$gate"; exec "$app" ) > "$scratch/launch-$i.log" 2>&1 &
        pids+=($!)
    done
    sleep 0.3
    exec 3> "$gate"
    exec 3>&-
    rm -f "$gate"

    # The others hand over and exit; give them up to 8 s.
    for _ in $(seq 1 80); do
        [ "$(alive)" -le 1 ] && break
        sleep 0.1
    done
    sleep 0.5  # a second survivor would still be running now
    running=$(alive)
    survivor=""
    for pid in "${pids[@]}"; do
        if kill -0 "$pid" 2>/dev/null; then
            survivor="$survivor $pid"
        else
            wait "$pid"
            status=$?
            [ "$status" -eq 0 ] || { echo "FAILED: round $round: a launch exited with status $status"; exit 1; }
        fi
    done
    if [ "$running" -ne 1 ]; then
        echo "FAILED: round $round: $running of $launches launches kept running"
        cat "$scratch"/launch-*.log
        exit 1
    fi
    echo "round $round: one of $launches kept running (pid$survivor)"
    for pid in $survivor; do kill "$pid"; wait "$pid" 2>/dev/null; done
done
echo "every round left exactly one running"
