#!/usr/bin/env bash
# The utility under a headless sway with swaybar as its tray host (Wayland): its item appears in the
# bar; Activate opens the panel as a floating window 420 wide from its first frame; the system output
# picker's list opens in place with every device; Escape closes the list, then the panel; the panel
# closes when another workspace takes the focus and leaves no window behind; the tray menu opens as a
# floating menu; "Quit" from the exported menu ends the utility with status 0. Without a tray the panel
# is a floating window 420 wide whose picker opens with every device, and a second launch with an
# activation token marks it urgent on its workspace.
# Screenshots go to the output folder. Exits 77 (skipped) when a tool is missing.
#   sway_end_to_end.sh <quavella executable> <output folder> <token helper>
#
# sway refuses to run as root: as root, everything runs as an unprivileged user ("nobody").
set -u
app=$1
out=$2
token_helper=$3

source "$(dirname "$0")/end_to_end.bash"
require_tools sway swaybar swaymsg grim wtype dbus-daemon dbus-send convert setpriv python3
if ! ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1; then
    skip "Qt's Wayland platform (qt6-wayland) is not installed"
fi

# The scratch folder holds the programs, the session's runtime folder (sockets, the utility's instance
# folder) and its home (configuration).
scratch=$(mktemp -d /tmp/quavella-sway.XXXXXX)
runtime=$scratch/runtime
mkdir -p "$scratch/bin" "$runtime" "$scratch/home"
chmod 700 "$scratch" "$runtime"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    user=nobody
    uid=$(id -u "$user") gid=$(id -g "$user") || skip "no user $user"
    chown "$uid:$gid" "$scratch" "$runtime" "$scratch/home"
    as_user=(setpriv --reuid="$uid" --regid="$gid" --clear-groups)
fi
# The executable links only system libraries: a copy in the scratch folder runs whatever the build
# folder's permissions are.
cp "$app" "$token_helper" "$scratch/bin/"
app=$scratch/bin/$(basename "$app")
token_helper=$scratch/bin/$(basename "$token_helper")

clean_up_on_exit "$scratch"

# Runs a command in the session, as its user, with nothing of the caller's environment; "background"
# starts one and keeps its process ID (env and setpriv hand theirs on to the command) to stop it later.
session_env=(PATH=/usr/bin:/bin HOME="$scratch/home" XDG_RUNTIME_DIR="$runtime"
    DBUS_SESSION_BUS_ADDRESS="unix:path=$runtime/bus" WAYLAND_DISPLAY=wayland-1 SWAYSOCK="$runtime/sway.sock"
    XDG_CURRENT_DESKTOP=sway QT_QPA_PLATFORM=wayland QUAVELLA_BACKEND=demo)
session() { env -i "${session_env[@]}" ${SESSION_ENV:-} "${as_user[@]}" "$@"; }
background() {
    env -i "${session_env[@]}" ${SESSION_ENV:-} "${as_user[@]}" "$@" &
    pids+=($!)
}

fail() {
    echo "FAILED: $*"
    session grim "$scratch/failed.png" 2>/dev/null && cp "$scratch/failed.png" "$out/sway-failed.png"
    views 2>/dev/null
    [ -f "$scratch/utility.log" ] && tail -n 20 "$scratch/utility.log"
    exit 1
}

# The views (windows) in sway's tree: "<app> <floating|tiled> <x> <y> <w> <h> <urgent> <focused>", the
# app "quavella" for ours (whatever the desktop file name makes its app_id).
tree=$scratch/tree.py
cat >"$tree" <<'EOF'
import json, sys
def walk(node, floating=False):
    for child in node.get("nodes", []):
        yield from walk(child, floating)
    for child in node.get("floating_nodes", []):
        yield from walk(child, True)
    if node.get("type") in ("con", "floating_con") and node.get("app_id") is not None:
        # Where the window is, and its own size, without the border sway may draw around it.
        r = dict(node["rect"], width=node["window_rect"]["width"], height=node["window_rect"]["height"])
        app = "quavella" if "quavella" in node["app_id"].lower() else node["app_id"]
        yield f'{app} {"floating" if floating else "tiled"} {r["x"]} {r["y"]} {r["width"]} {r["height"]} ' \
              f'{str(node.get("urgent")).lower()} {str(node.get("focused")).lower()}'
for line in walk(json.load(sys.stdin)):
    print(line)
EOF
chmod 644 "$tree"
# The system's interpreter when there is one: a version manager's shim in front of it costs a lot of
# time in the loops below.
python=$(command -v /usr/bin/python3 || command -v python3)
views() { session swaymsg -t get_tree | "$python" "$tree"; }
quavella_views() { views | grep '^quavella ' || true; }

# Polls a condition (a shell command) every 50 ms for up to N seconds.
wait_until() {
    local seconds=$1
    shift
    for _ in $(seq 1 $((seconds * 20))); do
        "$@" && return 0
        sleep 0.05
    done
    return 1
}

start_sway() {  # start_sway <bar: yes|no>
    {
        echo "output HEADLESS-1 resolution 1280x800"
        echo "default_border none"
        [ "$1" = yes ] && printf 'bar {\n  position top\n  tray_output *\n}\n'
    } >"$scratch/config"
    chmod 644 "$scratch/config"
    background dbus-daemon --session --address="unix:path=$runtime/bus" --nofork --nopidfile >/dev/null 2>&1
    SESSION_ENV="WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1" \
        background sway -c "$scratch/config" >"$scratch/sway.log" 2>&1
    # sway takes SWAYSOCK as the place for its socket.
    wait_until 5 test -S "$runtime/wayland-1" -a -S "$runtime/sway.sock" || fail "sway did not start"
}

stop_all() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    pids=()
    rm -f "$runtime/sway.sock" "$runtime"/wayland-* "$runtime/bus"
}

registered_item() {
    session dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
        org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
        string:RegisteredStatusNotifierItems 2>/dev/null |
        grep -o 'org.kde.StatusNotifierItem-[0-9]*-[0-9]*' | head -n 1
}
item_call() {  # item_call <interface.method> [path] args...
    local method=$1 path=$2
    shift 2
    session dbus-send --session --print-reply --dest="$item" "$path" "$method" "$@" >/dev/null
}
activate() { item_call org.kde.StatusNotifierItem.Activate /StatusNotifierItem int32:1260 int32:12; }
screenshot() { session grim "$scratch/$1" && cp "$scratch/$1" "$out/$1"; }
panel_open() { [ -n "$(quavella_views)" ]; }
panel_closed() { [ -z "$(quavella_views)" ]; }

# ---- With swaybar as the tray host ----
start_sway yes
background "$app" >"$scratch/utility.log" 2>&1
app_pid=$!

item_registered() { [ -n "$(registered_item)" ]; }
wait_until 5 item_registered || fail "the item never reached swaybar's watcher"
item=$(registered_item)
echo "registered: $item"
sleep 0.3
screenshot sway-bar.png

# The panel: floating and 420 wide from the first sight of it (a tiled first frame would be 1280 wide).
activate
seen=""
for _ in $(seq 1 30); do
    seen+=$(quavella_views)$'\n'
done
first=$(echo "$seen" | grep -m 1 '^quavella ') || fail "Activate opened no panel"
echo "panel: $first"
if echo "$seen" | grep '^quavella ' | grep -vq '^quavella floating [0-9-]* [0-9-]* 420 '; then
    fail "the panel was not a floating 420-wide window at every sight: $(echo "$seen" | sort -u)"
fi
screenshot sway-panel.png

# The picker's list, opened from the keyboard (the picker has the focus when the panel opens): it must
# show all three demo devices below the picker. A virtual keyboard stays for the whole test; each key
# below comes from a short-lived one. Were the last keyboard to go, the panel would lose the focus and
# close, as it should.
background wtype -s 120000
sleep 0.3
keys() { session wtype -s 200 "$@" -s 200; }
# Whether a screenshot taken now shows, against the one before, a list of three entries (66 px high or
# more) in the panel:  picker_list_open BEFORE NOW
picker_list_open() {
    screenshot "$2" >/dev/null || return 1
    local box
    box=$(convert "$out/$1" "$out/$2" -compose difference -composite -threshold 10% -trim -format '%w %h' info: \
        2>/dev/null) || return 1
    read -r list_w list_h <<<"$box"
    [ "${list_h:-0}" -ge 66 ] && [ "${list_w:-0}" -ge 300 ]
}
list_open() { picker_list_open sway-panel.png sway-picker.png; }
keys -k F4
wait_until 3 list_open ||
    fail "the picker's list did not open with its three devices (changed ${list_w:-?}x${list_h:-?})"
echo "picker list: ${list_w}x${list_h} px changed"
keys -k Escape
round_trip session "$app"
panel_open || fail "Escape in the list closed the panel too"
keys -k Escape
wait_until 2 panel_closed || fail "Escape did not close the panel"
echo "escape: the list, then the panel"

# Focus elsewhere closes the panel, and nothing of it stays in the tree.
sleep 0.4  # past the guard against the click that closed the panel
activate
wait_until 2 panel_open || fail "Activate did not open the panel again"
session swaymsg workspace 2 >/dev/null
wait_until 2 panel_closed || fail "the panel stayed open after the focus moved to another workspace"
session swaymsg workspace 1 >/dev/null
echo "focus loss: closed, no window left"

# The tray menu (swaybar asks the item for it with ContextMenu): a small floating menu.
item_call org.kde.StatusNotifierItem.ContextMenu /StatusNotifierItem int32:1260 int32:12
wait_until 2 panel_open || fail "ContextMenu opened no menu"
menu=$(quavella_views)
echo "menu: $menu"
echo "$menu" | grep -q '^quavella floating' || fail "the menu was not floating: $menu"
sleep 0.3
screenshot sway-menu.png
keys -k Escape
wait_until 2 panel_closed || fail "Escape did not close the menu"

# "Quit" from the exported menu ends the utility cleanly.
item_call com.canonical.dbusmenu.Event /MenuBar int32:3 string:clicked variant:int32:0 uint32:0
expect_clean_exit "$app_pid" '"Quit" from the exported menu'
echo "quit: status 0"
stop_all

# ---- No tray: the panel is a floating window; a second launch with a token marks it urgent ----
start_sway no
background "$app" >"$scratch/utility.log" 2>&1
wait_until 6 panel_open || fail "without a tray the panel did not open as a window"
window=$(quavella_views)
echo "window: $window"
echo "$window" | grep -q '^quavella floating [0-9-]* [0-9-]* 420 ' || fail "the window was not floating at 420 wide"
sleep 0.3
screenshot sway-window.png
background wtype -s 120000
sleep 0.3
list_in_window() { picker_list_open sway-window.png sway-window-picker.png; }
keys -k F4
wait_until 3 list_in_window || fail "in the window the picker's list did not open with its three devices"
echo "picker list in the window: ${list_w}x${list_h} px changed"
keys -k Escape
session swaymsg workspace 2 >/dev/null
token=$(session python3 "$token_helper") || fail "no activation token from sway"
SESSION_ENV="XDG_ACTIVATION_TOKEN=$token" session timeout 10 "$app" >"$scratch/second.log" 2>&1 ||
    fail "the second launch failed: $(cat "$scratch/second.log")"
window_urgent() { quavella_views | grep -q ' true [a-z]*$'; }
wait_until 2 window_urgent || fail "the second launch did not mark the window urgent: $(quavella_views)"
echo "second launch: $(quavella_views)"
echo "screenshots in $out: sway-bar.png sway-panel.png sway-picker.png sway-menu.png sway-window.png" \
    "sway-window-picker.png"
