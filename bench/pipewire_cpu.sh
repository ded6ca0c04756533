#!/usr/bin/env bash
# The tray utility's CPU use on a private, headless PipeWire while it routes five playing apps (each at 50%
# through `quavella ctl`, as a user's key binding would), over a measured stretch of time: every thread of the
# process, from the scheduler's own accounting. Baselines printed in the same run: one of the players (a plain
# `pw-play` stream), and the cycles per second of the graph (its quantum).
#   pipewire_cpu.sh <quavella executable> [seconds, default 60]
# VOLUME=100% measures the same world without routes.
# BARE=copy|silence|nothing|mix measures, instead of the utility, the floor a route's graph puts under it: five
# plain filters with a route's ports (bench/pipewire/bare_filters.cpp, next to the executable's build as
# bench/quavella-bare-filters, or BARE_FILTERS=path), each linked exactly as a route links its filter (helper
# sink monitor → filter → speakers, passive links); mix: one filter for all five.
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

if [ -z "${BARE:-}" ]; then
    QT_QPA_PLATFORM=offscreen QUAVELLA_BACKEND=pipewire setsid "$app" 2>"$scratch/utility.log" &
    subject=$!
    label="utility"
    pids+=($subject)
    for _ in $(seq 100); do "$app" ctl status >/dev/null 2>&1 && break; sleep 0.1; done
    sleep 2  # the players' streams start running, and the apps are listed
    for i in 1 2 3 4 5; do "$app" ctl set "org.example.Player$i" --volume "${VOLUME:-50%}"; done
    sleep 2
    routes=$(pw-dump | grep -c '"node.name": "local.quavella.tap.' || true)
else
    bare=${BARE_FILTERS:-$(cd "$(dirname "$app")/../.." && pwd)/bench/quavella-bare-filters}
    setsid "$bare" 5 "$BARE" 2>"$scratch/bare.log" &
    subject=$!
    label="bare filters ($BARE)"
    pids+=($subject)
    sleep 1
    # The graph a route builds, made by hand: a helper sink per player (the utility's properties), the
    # player moved into it, and passive links helper monitor → filter → speakers.
    for i in 1 2 3 4 5; do
        pw-cli create-node adapter "{ factory.name=support.null-audio-sink node.name=local.bare.sink.$i
            node.description=\"Bare route\" media.class=Audio/Sink audio.position=[FL FR] object.linger=true
            priority.session=-1000000 priority.driver=0 monitor.channel-volumes=false device.routes=1
            session.suspend-timeout-seconds=0 }" >/dev/null
    done
    sleep 1
    pw-dump > "$scratch/dump.json"
    for i in 1 2 3 4 5; do
        node=$(python3 -c '
import json, sys
for o in json.load(open(sys.argv[1])):
    p = o.get("info", {}).get("props", {})
    if p.get("application.id") == sys.argv[2] and p.get("media.class") == "Stream/Output/Audio":
        print(o["id"])
' "$scratch/dump.json" "org.example.Player$i")
        pw-metadata "$node" target.object "local.bare.sink.$i" Spa:String >/dev/null
        f=local.bare.$((i - 1)) suffix=
        [ "$BARE" = mix ] && f=local.bare.0 suffix=_$((i - 1))
        for c in FL FR; do
            pw-link -P "local.bare.sink.$i:monitor_$c" "$f:input_$c$suffix"
            [ "$BARE" = mix ] && [ "$i" -gt 1 ] && continue
            pw-link -P "$f:output_$c" "speakers:playback_$c"
        done
    done
    sleep 2
    routes=$(pw-link -l | grep -c '^local\.bare\.sink\.[0-9]:monitor_FL' || true)
fi

# CPU time from the scheduler's own accounting (nanoseconds on the CPU), not from sampled ticks: the route's
# thread runs for microseconds at a time, in step with the timer interrupts that the tick sampling uses.
threads() {  # name/tid, nanoseconds on the CPU, wake-ups, of process $1
    for t in /proc/$1/task/*; do
        echo "$(cat "$t/comm")/${t##*/} $(awk '{ print $1 }' "$t/schedstat") $(awk '/^voluntary_ctxt/ { print $2 }' "$t/status")"
    done | sort
}
# For scale: one of the players, a plain PipeWire client streaming the whole time.
player=$(pgrep -f "^pw-play .*org.example.Player1" | head -n1)
threads "$subject" > "$scratch/subject.before"
threads "$player" > "$scratch/player.before"
sleep "$seconds"
threads "$subject" > "$scratch/subject.after"
threads "$player" > "$scratch/player.after"
report() {  # label, before, after
    echo "$1 per thread (ms on the CPU, wake-ups):"
    join "$2" "$3" |
        awk '{ printf "  %-24s %8.1f %7d\n", $1, ($4 - $2) / 1e6, $5 - $3; total += $4 - $2 }
             END { printf "  total: %.3f %% of one core over '"$seconds"' s\n", 100 * total / 1e9 / '"$seconds"' }'
}
echo "routes: $routes"
report "$label" "$scratch/subject.before" "$scratch/subject.after"
report "one pw-play" "$scratch/player.before" "$scratch/player.after"
# A player's data thread wakes once per graph cycle.
join "$scratch/player.before" "$scratch/player.after" |
    awk '{ if ($5 - $3 > n) n = $5 - $3 } END { c = n / '"$seconds"'; printf "graph: %.1f cycles/s (quantum about %d at 48 kHz)\n", c, c ? 48000 / c : 0 }'
pw-dump | python3 -c '
import json, sys
for o in json.load(sys.stdin):
    p = o.get("info", {}).get("props", {})
    if p.get("node.name") == "speakers":
        print("speakers:", o["info"].get("state"))
' || true
