#!/usr/bin/env bash
# Installs what is missing, builds the Debian package build/package/quavella_<version>_<arch>.deb,
# for `apt install ./quavella_*.deb`, and checks it with lintian.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/deps.sh"
quavella_install $QUAVELLA_BUILD_PACKAGES $QUAVELLA_UI_PACKAGES $QUAVELLA_PACKAGE_PACKAGES
dir=$root/build/package
# Built with Debian's hardening flags, as its own packages are (the optimisation stays the release build's).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP="-g -O2"
cxxflags="$(cd "$root" && dpkg-buildflags --get CPPFLAGS) $(cd "$root" && dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
    -DQUAVELLA_BUILD_TESTS=OFF -DQUAVELLA_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j"$(nproc)" --target quavella quavella_manual quavella_changelog
rm -f "$dir"/quavella_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/quavella_*.deb)
# Debian's own checks of the package: any error fails the build, and the warnings are shown.
lintian --fail-on error,warning "$deb"
echo "$deb"
