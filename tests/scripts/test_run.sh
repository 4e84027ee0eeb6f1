#!/bin/sh
# The start script as a user runs it: from the frames' folder, with a name
# relative to it. It runs in a stand-in tree whose install script, cmake
# and program are stubs: the program records where it started and the file
# each of its arguments names from there.
# Usage: test_run.sh PATH/TO/scripts/run.sh
set -eu

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tintwell-run.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
tmp=$(cd "$tmp" && pwd -P)
tree=$tmp/tree
mkdir -p "$tree/scripts" "$tree/build/gui" "$tree/samples" "$tmp/bin" "$tmp/frames/sub"
cp "$1" "$tree/scripts/run.sh"
chmod +x "$tree/scripts/run.sh"

cat >"$tree/scripts/install-deps.sh" <<'STUB'
#!/bin/sh
echo "install in $(pwd -P)" >>"$LOG"
STUB
cat >"$tmp/bin/cmake" <<'STUB'
#!/bin/sh
echo "cmake $* in $(pwd -P)" >>"$LOG"
STUB
cat >"$tree/build/gui/tintwell" <<'STUB'
#!/bin/sh
echo "started in $(pwd -P)" >>"$LOG"
for arg do
    echo "file $(cd "$(dirname "$arg")" && pwd -P)/$(basename "$arg")" >>"$LOG"
done
STUB
chmod +x "$tree/scripts/install-deps.sh" "$tmp/bin/cmake" "$tree/build/gui/tintwell"
PATH=$tmp/bin:$PATH
LOG=$tmp/log
export PATH LOG

failed=0
# check NAME FOLDER EXPECTED-LOG -- ARGUMENTS: runs the script from FOLDER.
check() {
    name=$1 folder=$2 expected=$3
    shift 4
    : >"$LOG"
    if ! (cd "$folder" && "$tree/scripts/run.sh" "$@") >"$tmp/out" 2>&1; then
        echo "$name: the script failed:" && cat "$tmp/out"
        failed=1
    fi
    if [ "$(cat "$LOG")" != "$expected" ]; then
        echo "$name: expected"
        echo "$expected"
        echo "got"
        cat "$LOG"
        failed=1
    fi
}

build="install in $tree
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo in $tree
cmake --build build -j $(nproc) in $tree"

check "a name in the folder it runs from" "$tmp/frames" "$build
started in $tmp/frames
file $tmp/frames/frame0003.png" -- frame0003.png

check "names under and over it" "$tmp/frames/sub" "$build
started in $tmp/frames/sub
file $tmp/frames/sub/a0001.png
file $tmp/frames/b0001.png" -- ./a0001.png ../b0001.png

check "an absolute name" "$tmp/frames" "$build
started in $tmp/frames
file $tmp/frames/sub/c0001.png" -- "$tmp/frames/sub/c0001.png"

check "no name: the bundled sample" "$tmp/frames" "$build
started in $tmp/frames
file $tree/samples/meadow0000.png" --

# Started by a relative path of its own.
: >"$LOG"
(cd "$tmp/frames" && ../tree/scripts/run.sh frame0003.png) >"$tmp/out" 2>&1 || { cat "$tmp/out"; failed=1; }
grep -qx "file $tmp/frames/frame0003.png" "$LOG" || { echo "started by a relative path:"; cat "$LOG"; failed=1; }

exit "$failed"
