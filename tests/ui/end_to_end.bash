# What the end-to-end scripts share. Sourced; the script defines fail (report and exit 1).

# Exits 77 (skipped), saying why; with QUAVELLA_REQUIRE_DESKTOP=1 (as in CI, where the test script
# installs everything) a missing piece fails instead, so that a run never passes without the desktop.
skip() {
    if [ "${QUAVELLA_REQUIRE_DESKTOP:-}" = 1 ]; then
        echo "FAILED: $* (QUAVELLA_REQUIRE_DESKTOP=1)"
        exit 1
    fi
    echo "skipped: $*"
    exit 77
}

# Skips unless every tool is installed.
require_tools() {
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
    done
}

# Runs the script again on an Xvfb display of its own (1280x800), for at most that many seconds:
#   under_xvfb SECONDS "$0" "$@"
# xvfb-run takes the first free display from the number given; scripts that start together would pick
# the same one, so each starts its search somewhere else.
under_xvfb() {
    local seconds=$1
    shift
    if [ -z "${QUAVELLA_E2E_DISPLAY:-}" ]; then
        export QUAVELLA_E2E_DISPLAY=1
        exec timeout "$seconds" xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1280x800x24" "$@"
    fi
}

# Waits up to 5 s for the utility to end after what the caller did, and fails unless it ended with
# status 0:  expect_clean_exit PID "what should have ended it"
expect_clean_exit() {
    local pid=$1 what=$2 status
    for _ in $(seq 1 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && fail "$what did not end the utility"
    wait "$pid"
    status=$?
    [ "$status" -eq 0 ] || fail "the utility ended with status $status"
}

# The processes the script starts in the background (pids+=($!)) are stopped by their IDs when it
# exits, and its scratch folder goes:  clean_up_on_exit FOLDER
pids=()
clean_up_on_exit() {
    scratch_folder=$1
    trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$scratch_folder"' EXIT
}

# A session of the script's own for the utility: home, configuration and runtime folder in a scratch
# folder ($scratch, mode 700, gone at exit with the processes in pids), English, a test desktop, the demo
# world whatever audio server the machine runs, on the Qt platform given:  private_session PLATFORM
private_session() {
    scratch=$(mktemp -d)
    chmod 700 "$scratch"
    mkdir -m 700 "$scratch/runtime"
    export HOME=$scratch XDG_CONFIG_HOME=$scratch/config XDG_RUNTIME_DIR=$scratch/runtime
    export QT_QPA_PLATFORM=$1 XDG_CURRENT_DESKTOP=X-Quavella-Test QUAVELLA_BACKEND=demo LANG=C.UTF-8
    unset LANGUAGE LC_ALL LC_MESSAGES XDG_ACTIVATION_TOKEN
    clean_up_on_exit "$scratch"
}

# The barrier before asserting that something did not happen, on a session with a bus: the utility
# answers `quavella ctl status` on its main thread, so once the answer is in, it has handled what
# reached it before. The command runs the utility's executable (with a prefix, such as the session's):
#   round_trip [PREFIX...] EXECUTABLE
round_trip() {
    "$@" ctl status >/dev/null || fail "the utility did not answer \`quavella ctl status\`"
}
