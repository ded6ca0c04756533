#!/usr/bin/env bash
# The utility on an X11 desktop whose panel is a StatusNotifier host (as Plasma's and Xfce's are): under
# Xvfb, with a session bus and a watcher of the test's own. The item registers and no XEmbed icon is
# made beside it; Activate at a point opens the 420-wide panel centred under that point, Activate
# without a point at the top right of the screen, a second Activate closes it; "Quit" from the exported
# menu ends the utility with status 0. A screenshot of the panel is saved. Exits 77 (skipped) when a
# tool is missing.
#   status_notifier_x11_end_to_end.sh <quavella executable> <output folder> <fake watcher>
set -u
app=$1
out=$2
watcher=$3

source "$(dirname "$0")/end_to_end.bash"
require_tools xvfb-run xwininfo import dbus-daemon dbus-send
under_xvfb 25 "$0" "$@"

private_session xcb

fail() {
    echo "FAILED: $*"
    import -window root "$out/tray-status-notifier-failed.png" 2>/dev/null
    xwininfo -root -tree | grep -i quavella
    exit 1
}

dbus-daemon --session --address="unix:path=$scratch/bus" --nofork --nopidfile &
pids+=($!)
export DBUS_SESSION_BUS_ADDRESS=unix:path=$scratch/bus
for _ in $(seq 1 50); do
    [ -S "$scratch/bus" ] && break
    sleep 0.05
done
"$watcher" >"$scratch/watcher.log" &
pids+=($!)
"$app" >"$scratch/utility.log" 2>&1 &
app_pid=$!
pids+=($app_pid)

for _ in $(seq 1 100); do
    grep -q '^registered ' "$scratch/watcher.log" && break
    sleep 0.05
done
item=$(grep -m 1 -o '^registered [^/]*' "$scratch/watcher.log" | cut -d' ' -f2)
[ -n "$item" ] || fail "the item never registered"
echo "registered: $item"
round_trip "$app"
if xwininfo -root -tree | grep -q '"Quavella": ("quavella" "quavella")  22x22'; then
    fail "an XEmbed icon was made beside the item"
fi

mapped() { xwininfo -id "$1" 2>/dev/null | grep -q "Map State: IsViewable"; }
# The mapped 420-wide panel: "<id> <x> <y>", waiting up to 3 s for it.
panel() {
    for _ in $(seq 1 60); do
        while read -r id geometry; do
            mapped "$id" && echo "$id $geometry" && return
        done < <(xwininfo -root -tree | grep -E '"Quavella": \(.*\) +420x[0-9]+' |
            sed -E 's/^ *(0x[0-9a-f]+) .* 420x[0-9]+\+-?[0-9]+\+-?[0-9]+ +\+(-?[0-9]+)\+(-?[0-9]+).*/\1 \2 \3/')
        sleep 0.05
    done
}
activate() {
    dbus-send --session --print-reply --dest="$item" /StatusNotifierItem org.kde.StatusNotifierItem.Activate \
        "int32:$1" "int32:$2" >/dev/null || fail "Activate was not answered"
}
closes() {
    for _ in $(seq 1 60); do
        mapped "$1" || return 0
        sleep 0.05
    done
    fail "a second Activate did not close the panel"
}

activate 1000 30
read -r id x y < <(panel)
[ -n "${id:-}" ] || fail "Activate opened no panel"
echo "panel at $x,$y after Activate(1000, 30)"
[ "$x" -eq 790 ] && [ "$y" -eq 31 ] || fail "the panel is at $x,$y, not centred under the point (790,31)"
sleep 0.3
import -window root "$out/tray-status-notifier.png" || fail "no screenshot"
activate 1000 30
closes "$id"

sleep 0.4  # past the guard against the click that closed the panel
activate 0 0
read -r id x y < <(panel)
echo "panel at $x,$y after Activate(0, 0)"
[ "$x" -eq $((1280 - 8 - 420)) ] && [ "$y" -eq 8 ] || fail "without a point the panel is at $x,$y, not top right"
activate 0 0
closes "$id"

dbus-send --session --print-reply --dest="$item" /MenuBar com.canonical.dbusmenu.Event \
    int32:3 string:clicked variant:int32:0 uint32:0 >/dev/null || fail "the menu's Quit was not answered"
expect_clean_exit "$app_pid" '"Quit" from the exported menu'
echo "quit from the exported menu: status 0; screenshot: $out/tray-status-notifier.png"
