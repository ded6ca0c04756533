#!/usr/bin/env bash
# Installs what is missing and builds the Debian package build/package/quavella_<version>_<arch>.deb,
# for `apt install ./quavella_*.deb`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/deps.sh"
quavella_install $QUAVELLA_BUILD_PACKAGES $QUAVELLA_UI_PACKAGES $QUAVELLA_PACKAGE_PACKAGES
dir=$root/build/package
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DQUAVELLA_BUILD_TESTS=OFF -DQUAVELLA_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j"$(nproc)" --target quavella
rm -f "$dir"/quavella_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/quavella_*.deb
