#!/usr/bin/env bash
# Builds the x86_64 programs (preset win64), then starts Tavrel and Ombrix under
# Wine in a copy of the sample game folder (build/run/game). The i686
# deliverables (preset release) are not built here: they need a 32-bit Wine,
# which this machine's Wine is not, and the x86_64 build runs the same code. With a display ($DISPLAY) the windows open there and the
# script waits until both are closed; without one they open on a virtual
# display, and the script saves a screenshot of each, closes them and prints
# where the pictures are.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/setup.sh
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j"$(nproc)"

run=$root/build/run
game=$run/game
rm -rf "$game"
mkdir -p "$game"
cp build/win64/bin/Tavrel.exe build/win64/bin/Ombrix.exe \
    samples/game/config.ini samples/game/brevanto.exe samples/game/ver "$game/"
iconv -f UTF-8 -t CP932 samples/game/Tavrel.utf8 >"$game/Tavrel"

if [ -n "${DISPLAY:-}" ]; then
    export WINE_USE_DISPLAY=1
fi
tests/wine/wine-env.sh start "$run/wine" >/dev/null
trap '"$root/tests/wine/wine-env.sh" stop "$run/wine"' EXIT
wine_run() { (cd "$game" && "$root/tests/wine/wine-run.sh" "$run/wine" "$@"); }

if [ "${WINE_USE_DISPLAY:-0}" = 1 ]; then
    echo "Tavrel and Ombrix are open on $DISPLAY; the game folder is $game"
    export WINE_TIMEOUT=86400
    wine_run Tavrel.exe &
    wine_run Ombrix.exe
    wait
    exit 0
fi

# shellcheck disable=SC1091
. "$run/wine/env"
wait_for_window() {
    for _ in $(seq 100); do
        xdotool search --name "$1" >/dev/null 2>&1 && return 0
        sleep 0.2
    done
    echo "run: no window '$1' appeared" >&2
    return 1
}
screenshot() {
    sleep 1
    import -display "$DISPLAY" -window root -trim "$1"
}

wine_run Tavrel.exe &
wait_for_window 'セーブデータ場所設定ツール'
screenshot "$run/tavrel.png"
"$WINESERVER" -k 2>/dev/null || true
wait || true

tests/wine/wine-env.sh start "$run/wine" >/dev/null
# shellcheck disable=SC1091
. "$run/wine/env"
wine_run Ombrix.exe &
wait_for_window '安装运行提示'
xdotool search --name '安装运行提示' windowactivate --sync key Return 2>/dev/null ||
    xdotool key Return
wait_for_window 'Sarneth 简体中文补丁'
screenshot "$run/ombrix.png"
"$WINESERVER" -k 2>/dev/null || true
wait || true
echo "Tavrel and Ombrix ran in $game on a virtual display; screenshots:"
echo "  $run/tavrel.png"
echo "  $run/ombrix.png"
