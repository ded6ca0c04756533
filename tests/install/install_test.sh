#!/usr/bin/env bash
# `cmake --install` into a fresh prefix (with a space in it): the program, its menu entry, icon,
# AppStream metainfo, interface description, manual page, bash completion, copyright file and
# changelog land where desktops and Debian look, the entry and metainfo validate, the manual page reads
# without a warning, bash-completion finds the completion, which offers the running utility's app
# keys (and nothing, quickly and silently, when none runs), and the installed utility's
# launch-at-login entry starts the installed program, also after an upgrade replaced the file it runs
# from. Exits 77 (skipped) when a tool is missing.
#   install_test.sh <cmake> <build folder> <source folder>
set -u
cmake=$1
build=$2
source=$3

for tool in desktop-file-validate appstreamcli dbus-daemon man; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is not installed"
        exit 77
    fi
done
bash_completion=/usr/share/bash-completion/bash_completion
[ -f "$bash_completion" ] || { echo "skipped: bash-completion is not installed"; exit 77; }

scratch=$(mktemp -d)
prefix="$scratch/my prefix"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
    echo "FAILED: $*"
    exit 1
}

"$cmake" --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install"
id=local.quavella.Quavella
for file in bin/quavella share/applications/$id.desktop share/icons/hicolor/scalable/apps/$id.svg \
    share/metainfo/$id.metainfo.xml share/dbus-1/interfaces/local.quavella.Control1.xml \
    share/man/man1/quavella.1.gz share/bash-completion/completions/quavella \
    share/doc/quavella/copyright share/doc/quavella/changelog.gz; do
    [ -f "$prefix/$file" ] || fail "$file is not installed"
done
[ -x "$prefix/bin/quavella" ] || fail "bin/quavella is not executable"
cmp -s "$source/src/ui/icons/tray.svg" "$prefix/share/icons/hicolor/scalable/apps/$id.svg" ||
    fail "the icon is not the tray symbol"
desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "the desktop entry does not validate"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" >"$scratch/appstream.log" 2>&1 ||
    { cat "$scratch/appstream.log"; fail "the metainfo does not validate"; }
"$prefix/bin/quavella" --version | grep -q '^quavella [0-9]' || fail "the installed program does not run"
version=$("$prefix/bin/quavella" --version | cut -d' ' -f2)

# The manual page as Debian's checks read it; the package's documents as Debian's tools read them.
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
    man --warnings -E UTF-8 -l -Tutf8 -Z "$prefix/share/man/man1/quavella.1.gz" 2>&1 >/dev/null)
[ -z "$warnings" ] || { echo "$warnings"; fail "the manual page has warnings"; }
man -l "$prefix/share/man/man1/quavella.1.gz" 2>/dev/null | grep -q "launch-at-login on|off" ||
    fail "the manual page does not describe every ctl command"
head -n 1 "$prefix/share/doc/quavella/copyright" |
    grep -qxF 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not machine-readable"
zcat "$prefix/share/doc/quavella/changelog.gz" | head -n 1 | grep -q "^quavella ($version) " ||
    fail "the changelog's newest entry is not $version"

# What bash offers after `quavella ctl set `, with the completion loaded as bash-completion loads it.
offered() {
    XDG_DATA_DIRS="$prefix/share" bash -c '
        source "$1" && __load_completion quavella || exit 1
        [[ $(complete -p quavella) == *" -F _quavella "* ]] || exit 1
        COMP_LINE="$2 ctl set "; COMP_POINT=${#COMP_LINE}
        COMP_WORDS=("$2" ctl set ""); COMP_CWORD=3
        _quavella "$2" "" set
        printf "%s\n" "${COMPREPLY[@]}"' _ "$bash_completion" "$prefix/bin/quavella"
}

# The installed utility on the demo world, on a private bus and in private folders.
mkdir -m 700 "$scratch/runtime"
export HOME=$scratch XDG_CONFIG_HOME=$scratch/config XDG_RUNTIME_DIR=$scratch/runtime
export QT_QPA_PLATFORM=offscreen XDG_CURRENT_DESKTOP=X-Quavella-Test
exec 3< <(dbus-daemon --session --nofork --print-address=1 --print-pid=1)
read -r -t 5 address <&3 || fail "dbus-daemon did not start"
read -r -t 5 bus_pid <&3 || fail "dbus-daemon did not start"
pids+=("$bus_pid")
export DBUS_SESSION_BUS_ADDRESS=$address

started=$(date +%s%N)
none=$(offered 2>&1) || fail "bash-completion does not find the completion"
took=$((($(date +%s%N) - started) / 1000000))
[ -z "$none" ] || { echo "$none"; fail "the completion offered something, or said something, with no utility running"; }
[ "$took" -lt 1000 ] || fail "the completion took $took ms with no utility running"

"$prefix/bin/quavella" 2>"$scratch/utility.log" &
pids+=($!)
for _ in $(seq 1 100); do
    "$prefix/bin/quavella" ctl status >/dev/null 2>&1 && break
    sleep 0.05
done
"$prefix/bin/quavella" ctl status >/dev/null ||
    { cat "$scratch/utility.log"; fail "the installed utility does not answer"; }

keys=$(offered) || fail "the completion failed"
for key in org.example.Music org.example.VideoCall; do
    grep -qxF "$key" <<<"$keys" || { echo "$keys"; fail "the completion does not offer $key"; }
done

# An upgrade puts a new file in place while the old one runs.
cp "$prefix/bin/quavella" "$scratch/upgraded" && mv "$scratch/upgraded" "$prefix/bin/quavella"
"$prefix/bin/quavella" ctl launch-at-login on || fail "launch-at-login on"
entry=$XDG_CONFIG_HOME/autostart/quavella.desktop
grep -qxF "Exec=\"$prefix/bin/quavella\"" "$entry" ||
    { cat "$entry"; fail "the login entry does not start the installed program"; }
echo "installed into $prefix; the login entry starts $(grep '^Exec=' "$entry")"
