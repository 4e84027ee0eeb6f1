#!/bin/sh
# Installs every Debian package that building, running and testing need.
# Idempotent: when everything is present it only asks dpkg and returns.
set -eu

PACKAGES="
cmake
g++
make
pkg-config
libgtest-dev
libgmock-dev
libbenchmark-dev
libgtk2.0-dev
libgraphicsmagick1-dev
libxtst-dev
zlib1g-dev
graphicsmagick
locales
xvfb
xauth
xdotool
x11-utils
fonts-dejavu-core
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "missing packages:$missing (run as root to install them)" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    # The package lists may be absent on a fresh machine; refresh only when
    # the first install attempt fails.
    if ! apt-get install -y --no-install-recommends $missing; then
        apt-get update
        apt-get install -y --no-install-recommends $missing
    fi
fi
