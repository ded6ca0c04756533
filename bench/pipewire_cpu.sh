#!/usr/bin/env bash
# The tray utility's CPU use on a private, headless PipeWire while it routes five playing apps (each at 50%
# through `quavella ctl`, as a user's key binding would), over a measured stretch of time. Also prints the
# graph quantum and whether the route's device runs.
#   pipewire_cpu.sh <quavella executable> [seconds, default 60]
# VOLUME=100% measures the same world without routes.
set -euo pipefail
app=$1
seconds=${2:-60}

scratch=$(mktemp -d)
chmod 700 "$scratch"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

mkdir -p "$scratch"/{runtime,config/wireplumber/main.lua.d,state,data,home}
chmod 700 "$scratch/runtime"
cat > "$scratch/config/wireplumber/main.lua.d/51-headless.lua" <<'EOF'
default_access.properties["enable-flatpak-portal"] = false
alsa_monitor.properties["alsa.reserve"] = false
EOF
export XDG_RUNTIME_DIR=$scratch/runtime PIPEWIRE_RUNTIME_DIR=$scratch/runtime XDG_CONFIG_HOME=$scratch/config
export XDG_STATE_HOME=$scratch/state XDG_DATA_HOME=$scratch/data HOME=$scratch/home
unset PIPEWIRE_REMOTE PULSE_SERVER

start() { setsid "$@" >/dev/null 2>&1 & pids+=($!); }
start dbus-daemon --session --nofork --address="unix:path=$scratch/runtime/bus"
export DBUS_SESSION_BUS_ADDRESS=unix:path=$scratch/runtime/bus
start pipewire
for _ in $(seq 50); do [ -S "$scratch/runtime/pipewire-0" ] && break; sleep 0.1; done
start wireplumber
for _ in $(seq 100); do pw-cli ls Metadata 2>/dev/null | grep -q 'metadata.name = "default"' && break; sleep 0.1; done

pw-cli create-node adapter '{ factory.name=support.null-audio-sink node.name=speakers node.description="Speakers"
    media.class=Audio/Sink audio.position=[FL FR] object.linger=true priority.session=2000 priority.driver=2000
    session.suspend-timeout-seconds=0 }' >/dev/null
sleep 0.5
for i in 1 2 3 4 5; do
    start sh -c "sox -q -n -r 48000 -c 2 -e signed -b 16 -t wav - synth $((seconds + 60)) sine $((400 * i)) \
        | exec pw-play -P '{ application.id=org.example.Player$i application.name=Player$i }' -"
done

QT_QPA_PLATFORM=offscreen QUAVELLA_BACKEND=pipewire setsid "$app" 2>"$scratch/utility.log" &
utility=$!
echo "utility: pid $utility"
pids+=($utility)
for _ in $(seq 100); do "$app" ctl status >/dev/null 2>&1 && break; sleep 0.1; done
sleep 2  # the players' streams start running, and the apps are listed
for i in 1 2 3 4 5; do "$app" ctl set "org.example.Player$i" --volume "${VOLUME:-50%}"; done
sleep 2
routes=$(pw-dump | grep -c '"node.name": "local.quavella.agg.' || true)

# CPU time from the scheduler's own accounting (nanoseconds on the CPU), not from sampled ticks: the route's
# thread runs for microseconds at a time, in step with the timer interrupts that the tick sampling uses.
threads() {  # name/tid, nanoseconds on the CPU, wake-ups, of process $1
    for t in /proc/$1/task/*; do
        echo "$(cat "$t/comm")/${t##*/} $(awk '{ print $1 }' "$t/schedstat") $(awk '/^voluntary_ctxt/ { print $2 }' "$t/status")"
    done | sort
}
# For scale: one of the players, a plain PipeWire client streaming the whole time.
player=$(pgrep -f "^pw-play .*org.example.Player1" | head -n1)
threads "$utility" > "$scratch/utility.before"
threads "$player" > "$scratch/player.before"
sleep "$seconds"
threads "$utility" > "$scratch/utility.after"
threads "$player" > "$scratch/player.after"
report() {  # label, before, after
    echo "$1 per thread (ms on the CPU, wake-ups):"
    join "$2" "$3" |
        awk '{ printf "  %-24s %8.1f %7d\n", $1, ($4 - $2) / 1e6, $5 - $3; total += $4 - $2 }
             END { printf "  total: %.3f %% of one core over '"$seconds"' s\n", 100 * total / 1e9 / '"$seconds"' }'
}
echo "routes: $routes"
report "utility" "$scratch/utility.before" "$scratch/utility.after"
report "one pw-play" "$scratch/player.before" "$scratch/player.after"
pw-dump | python3 -c '
import json, sys
for o in json.load(sys.stdin):
    p = o.get("info", {}).get("props", {})
    if p.get("node.name") == "speakers":
        print("speakers:", o["info"].get("state"))
' || true
