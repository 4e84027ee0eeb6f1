#!/bin/sh
# Installs what is missing, builds, and starts the editor on the bundled
# sample sequence.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
if [ -x build/gui/tintwell ]; then
    [ $# -gt 0 ] || set -- "$PWD/samples/meadow0000.png"
    exec build/gui/tintwell "$@"
fi
exec build/bench/solver/bench_colorize
