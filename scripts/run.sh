#!/usr/bin/env bash
# Installs what is missing, builds the utility and runs it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/deps.sh"
quavella_install $QUAVELLA_BUILD_PACKAGES $QUAVELLA_UI_PACKAGES
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DQUAVELLA_BUILD_TESTS=OFF -DQUAVELLA_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build/release" -j"$(nproc)"
if [ -x "$root/build/release/src/ui/quavella" ]; then
    exec "$root/build/release/src/ui/quavella" "$@"
fi
exec "$root/build/release/tools/demo/quavella-demo" "$@"
