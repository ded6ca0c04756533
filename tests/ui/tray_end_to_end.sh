#!/usr/bin/env bash
# The utility docked in a real tray host under Xvfb: the icon docks, a click opens the 420-wide panel
# over the demo world under the icon and 8 px from the screen's edge, Escape closes it, a right click
# opens the tray menu there too (never over the icon) and its last entry, "Quit", ends the utility with
# its preferences on disk; started again, SIGTERM ends it the same normal way.
# Screenshots of the panel and of the menu are saved. Exits 77 (skipped) when a tool is missing.
#   tray_end_to_end.sh <quavella executable> <output folder>
set -u
app=$1
out=$2

source "$(dirname "$0")/end_to_end.bash"
require_tools xvfb-run trayer xdotool xwininfo import
under_xvfb 25 "$0" "$@"

private_session xcb
unset DBUS_SESSION_BUS_ADDRESS  # the XEmbed tray, not a status notifier host

trayer --edge top --align right --widthtype pixel --width 120 --heighttype pixel --height 24 &
pids+=($!)
"$app" &
app_pid=$!
pids+=($app_pid)

fail() {
    echo "FAILED: $*"
    import -window root "$out/tray-end-to-end-failed.png" 2>/dev/null
    xwininfo -root -tree | grep -v "has no name"
    exit 1
}

mapped() { xwininfo -id "$1" 2>/dev/null | grep -q "Map State: IsViewable"; }

# The first line of a mapped window matching the pattern, and none of the windows given after it,
# waiting up to 5 s for one to appear.
wait_for_window() {
    local pattern=$1
    shift
    for _ in $(seq 1 50); do
        while read -r line; do
            local id=${line%% *}
            if [ -n "$line" ] && [[ ! " $* " =~ " $id " ]] && mapped "$id"; then
                echo "$line"
                return
            fi
        done < <(xwininfo -root -tree | grep -E "$pattern")
        sleep 0.1
    done
}

# Waits up to 5 s for the window to be unmapped; fails when it stays.
wait_for_unmapped() {
    for _ in $(seq 1 50); do
        mapped "$1" || return 0
        sleep 0.1
    done
    return 1
}

icon_pattern='\("quavella" "quavella"\) +[0-9]+x[0-9]+\+0\+0'
# "0x400006 "Quavella": ("quavella" "quavella")  22x22+0+0  +1257+1": size, then absolute position.
geometry() { sed -E 's/.* ([0-9]+)x([0-9]+)\+-?[0-9]+\+-?[0-9]+ +\+(-?[0-9]+)\+(-?[0-9]+).*/\1 \2 \3 \4/'; }
icon=$(wait_for_window "$icon_pattern")
[ -n "$icon" ] || fail "the tray icon did not dock"
# The icon shows up as soon as the tray takes it in, and the tray may still be moving it into place: wait until
# it sits inside the tray's panel and stays there.
read -r pw ph px py < <(xwininfo -root -tree | grep -E '"panel": \("panel" "trayer"\)' | head -n1 | geometry)
previous=""
for _ in $(seq 1 50); do
    read -r w h x y < <(xwininfo -root -tree | grep -F "${icon%% *} " | head -n1 | geometry)
    if [ "$x" -ge "$px" ] && [ "$x" -lt $((px + pw)) ] && [ "$y" -ge "$py" ] && [ "$y" -lt $((py + ph)) ]; then
        [ "$x,$y" = "$previous" ] && break
        previous="$x,$y"
    fi
    sleep 0.1
done
[ "$x,$y" = "$previous" ] || fail "the tray icon did not settle inside the tray ($x,$y)"
echo "icon docked: ${w}x${h} at $x,$y"

xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
panel=$(wait_for_window '"Quavella": \(.*\) +420x[0-9]+')
[ -n "$panel" ] || fail "no 420-wide panel opened after the click"
echo "panel: $panel"
# Beside the icon, not over it, and 8 px inside the screen (1280x800).
placed_beside_icon() {
    local what=$1 ww=$2 wh=$3 wx=$4 wy=$5
    [ "$wy" -ge $((y + h)) ] || fail "the $what ($ww x $wh at $wx,$wy) covers the icon ($w x $h at $x,$y)"
    [ "$wx" -ge 8 ] && [ $((wx + ww)) -le $((1280 - 8)) ] && [ $((wy + wh)) -le $((800 - 8)) ] ||
        fail "the $what ($ww x $wh at $wx,$wy) is not 8 px inside the screen"
}
read -r pw ph px py < <(echo "$panel" | geometry)
placed_beside_icon panel "$pw" "$ph" "$px" "$py"
sleep 0.3
import -window root "$out/tray-end-to-end.png" || fail "no screenshot"
echo "screenshot: $out/tray-end-to-end.png"

xdotool key Escape
wait_for_unmapped "${panel%% *}" || fail "Escape did not close the panel"

xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 3
menu=$(wait_for_window '\("quavella" "quavella"\)' "${icon%% *}" "${panel%% *}")
[ -n "$menu" ] || fail "no menu opened after a right click"
echo "menu: $menu"
read -r mw mh mx my < <(echo "$menu" | geometry)
placed_beside_icon "tray menu" "$mw" "$mh" "$mx" "$my"
sleep 0.3
import -window root "$out/tray-menu.png" || fail "no screenshot of the menu"
echo "screenshot: $out/tray-menu.png"

xdotool key Up Return  # up from the top wraps round to the last entry, "Quit"
expect_clean_exit "$app_pid" '"Quit" in the tray menu'
prefs=$XDG_CONFIG_HOME/quavella/preferences.json
grep -q '"preferredOutputUID"' "$prefs" 2>/dev/null || fail "no preferred output stored in $prefs"
echo "quit from the tray menu; stored: $(cat "$prefs")"

# Asked to stop by a signal (the session, systemd, a terminal), it quits the same way.
"$app" &
app_pid=$!
pids+=($app_pid)
[ -n "$(wait_for_window "$icon_pattern")" ] || fail "the tray icon did not dock after a restart"
kill -TERM "$app_pid"
wait "$app_pid"
status=$?
[ "$status" -eq 0 ] || fail "SIGTERM ended the utility with status $status, not by a normal quit"
echo "quit on SIGTERM"
