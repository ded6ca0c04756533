#!/usr/bin/env bash
# Many launches of the utility at the same moment, in a few rounds: each time exactly one keeps running
# and every other exits with status 0.
#   single_instance_end_to_end.sh <quavella executable> [rounds] [launches per round]
set -u
app=$1
rounds=${2:-3}
launches=${3:-8}

source "$(dirname "$0")/end_to_end.bash"
fail() {
    echo "FAILED: $*"
    exit 1
}
private_session offscreen
unset DBUS_SESSION_BUS_ADDRESS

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
    # One launch more: it hands over only to an instance that listens, done with its own start; with none,
    # it would be the instance itself and keep running.
    timeout 10 "$app" > "$scratch/later-$round.log" 2>&1 ||
        fail "round $round: a later launch found no running instance: $(cat "$scratch/later-$round.log")"
    grep -q "it was asked to show its panel" "$scratch/later-$round.log" ||
        fail "round $round: the running instance did not take a later launch's request: $(cat "$scratch/later-$round.log")"
    running=$(alive)
    survivor=""
    for pid in "${pids[@]}"; do
        if kill -0 "$pid" 2>/dev/null; then
            survivor="$survivor $pid"
        else
            wait "$pid"
            status=$?
            [ "$status" -eq 0 ] || fail "round $round: a launch exited with status $status"
        fi
    done
    [ "$running" -eq 1 ] ||
        fail "round $round: $running of $launches launches kept running: $(cat "$scratch"/launch-*.log)"
    echo "round $round: one of $launches kept running (pid$survivor)"
    for pid in $survivor; do kill "$pid"; wait "$pid" 2>/dev/null; done
done
echo "every round left exactly one running"
