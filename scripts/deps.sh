# Debian packages the project builds and tests with. Sourced by run.sh and test.sh.
QUAVELLA_BUILD_PACKAGES="cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev libicu-dev pipewire pipewire-bin wireplumber libpipewire-0.3-dev"
QUAVELLA_UI_PACKAGES="qt6-base-dev qt6-svg-dev libxcb1-dev qt6-wayland qt6-tools-dev qt6-l10n-tools qt6-translations-l10n"
QUAVELLA_TEST_PACKAGES="clang libclang-rt-14-dev xvfb xauth trayer xdotool x11-utils imagemagick dbus libglib2.0-bin appstream desktop-file-utils pipewire-pulse pulseaudio-utils sox python3 sway grim wtype bash-completion man-db"
QUAVELLA_PACKAGE_PACKAGES="dpkg-dev file lintian"

# Installs what is missing; when not root, prints the exact command and stops.
quavella_install() {
    local missing=()
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local cmd="apt-get install -y ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages. Install them with:"
        echo "  sudo apt-get update && sudo $cmd"
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    $cmd >/dev/null
}
