#!/usr/bin/env bash
# Builds the deliverables (build/release/bin) and the x86_64 programs, then starts
# Tavrel under Wine in a copy of the sample game folder (build/run/game). With a
# display ($DISPLAY) the window opens there and the script waits until it is
# closed; without one it opens on a virtual display, and the script saves a
# screenshot, closes the program and prints where the picture is.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/setup.sh
for preset in release win64; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j"$(nproc)"
done

run=$root/build/run
game=$run/game
rm -rf "$game"
mkdir -p "$game"
cp build/win64/bin/Tavrel.exe samples/game/config.ini "$game/"
iconv -f UTF-8 -t CP932 samples/game/Tavrel.utf8 >"$game/Tavrel"

if [ -n "${DISPLAY:-}" ]; then
    export WINE_USE_DISPLAY=1
fi
tests/wine/wine-env.sh start "$run/wine" >/dev/null
trap '"$root/tests/wine/wine-env.sh" stop "$run/wine"' EXIT

cd "$game"
if [ "${WINE_USE_DISPLAY:-0}" = 1 ]; then
    echo "Tavrel is open on $DISPLAY; the game folder is $game"
    WINE_TIMEOUT=86400 "$root/tests/wine/wine-run.sh" "$run/wine" Tavrel.exe
    exit 0
fi
"$root/tests/wine/wine-run.sh" "$run/wine" Tavrel.exe &
program=$!
# shellcheck disable=SC1091
. "$run/wine/env"
for _ in $(seq 50); do
    xdotool search --name 'セーブデータ場所設定ツール' >/dev/null 2>&1 && break
    sleep 0.2
done
sleep 1
shot=$run/tavrel.png
import -display "$DISPLAY" -window root -trim "$shot"
"$WINESERVER" -k 2>/dev/null || true
wait "$program" 2>/dev/null || true
echo "Tavrel ran in $game on a virtual display; screenshot: $shot"
