#!/bin/sh
# Runs a test command under an X server of its own: a fresh Xvfb on a free
# display (Xvfb picks it and reports it, so parallel tests never race), or
# the display already set in DISPLAY. Listing the tests needs no display.
set -u

case " $* " in
*" --gtest_list_tests "*) exec "$@" ;;
esac
if [ -n "${DISPLAY:-}" ]; then
    exec "$@"
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/tintwell-xvfb.XXXXXX") || exit 1
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$dir"' EXIT
trap 'exit 130' INT TERM

# The number appears once the server accepts connections.
tries=0
while [ ! -s "$dir/display" ]; do
    if ! kill -0 "$xvfb" 2>/dev/null || [ "$tries" -ge 200 ]; then
        echo "with-xvfb.sh: Xvfb did not start:" >&2
        cat "$dir/log" >&2
        exit 1
    fi
    tries=$((tries + 1))
    sleep 0.05
done
DISPLAY=":$(cat "$dir/display")"
export DISPLAY

"$@"
exit $?
