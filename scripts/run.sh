#!/bin/sh
# Installs what is missing, builds, and starts the editor on the bundled
# sample sequence.
set -eu
# The program starts in the folder the script was started from, so that a
# relative file name names the file the user meant.
here=$PWD
cd "$(dirname "$0")/.."
root=$PWD
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
if [ -x build/gui/tintwell ]; then
    [ $# -gt 0 ] || set -- "$root/samples/meadow0000.png"
    cd "$here"
    exec "$root/build/gui/tintwell" "$@"
fi
exec build/bench/solver/bench_colorize
