#!/usr/bin/env bash
# Builds the x86_64 programs and runs every benchmark under Wine, printing figures.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/setup.sh
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j"$(nproc)"
state=$root/build/bench/wine
tests/wine/wine-env.sh start "$state" >/dev/null
trap '"$root/tests/wine/wine-env.sh" stop "$state"' EXIT
for bench in build/win64/bin/*_bench.exe; do
    echo "== $(basename "$bench" .exe)"
    WINE_TIMEOUT=600 tests/wine/wine-run.sh "$state" "$bench"
done
