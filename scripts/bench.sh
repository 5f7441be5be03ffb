#!/usr/bin/env bash
# Builds the x86_64 programs and runs every benchmark under Wine, printing figures.
#
# The start-up benchmark also times an Ombrix that carries a 500 MB archive, and
# the install benchmark Ombrix with 100 MB and 1 GB archives: each is built here,
# on demand, in build/bench/payload with a generated archive (the format's
# signature, then a sparse hole), with the link flags of the win64 build, and
# everything it took on disk is deleted at the end. BENCH_SCALE=0 leaves them out
# (about 4 GB of disk and a few minutes of building). The click benchmark times
# the default and the 1 GB installer from the release over the button to the
# completion box, with the window's longest wait to answer meanwhile. The silent
# benchmark times Ombrix /S, the default and the 1 GB one, each against the
# floor program built from the same payload.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/setup.sh
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j"$(nproc)"
bin=$root/build/win64/bin

scratch=$root/build/bench/payload
state=$root/build/bench/wine
tests/wine/wine-env.sh start "$state" >/dev/null
cleanup() {
    "$root/tests/wine/wine-env.sh" stop "$state"
    rm -rf "$scratch"
}
trap cleanup EXIT

run() {
    WINE_TIMEOUT=1800 tests/wine/wine-run.sh "$state" "$@"
}

# The Windows name of a file here: Wine's drive Z: is the root.
windows_path() {
    local path=$1
    echo "Z:${path//\//\\}"
}

# ombrix_with_archive BYTES [floor]: builds Ombrix around a generated archive of
# BYTES bytes and prints the path of the executable, moved out of the build
# folder; with "floor", also the silent benchmark's floor program around the
# same archive (moved beside it as floor-BYTES.exe).
ombrix_with_archive() {
    local size=$1 archive=$scratch/patch.xp3 exe=$scratch/Ombrix-$1.exe
    local targets=(Ombrix)
    if [ "${2:-}" = floor ]; then
        targets+=(installer_silent_floor)
    fi
    mkdir -p "$scratch"
    rm -f "$archive"
    printf '\x58\x50\x33\x0d\x0a\x20\x0a\x1a\x8b\x67\x01' >"$archive"
    truncate -s "$size" "$archive"
    local flags
    flags=$(sed -n 's/^CMAKE_EXE_LINKER_FLAGS:STRING=//p' build/win64/CMakeCache.txt)
    local start=$SECONDS
    cmake -S . -B "$scratch/build" --toolchain cmake/mingw-x86_64.cmake \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXE_LINKER_FLAGS="$flags" \
        -DOMBRIX_PATCH_ARCHIVE="$archive" >/dev/null
    cmake --build "$scratch/build" --target "${targets[@]}" -j"$(nproc)" >/dev/null
    mv "$scratch/build/bin/Ombrix.exe" "$exe"
    if [ "${2:-}" = floor ]; then
        mv "$scratch/build/bin/installer_silent_floor.exe" "$scratch/floor-$size.exe"
    fi
    echo "built Ombrix with a $size-byte archive in $((SECONDS - start)) s" >&2
    echo "$exe"
}

mb=$((1000 * 1000))
scale=${BENCH_SCALE:-1}
startup_extra=()
install_extra=()
click_extra=()
silent_extra=()
if [ "$scale" != 0 ]; then
    startup_extra+=("Ombrix 500MB=$(windows_path "$(ombrix_with_archive $((500 * mb)))")")
    install_extra+=("$(windows_path "$(ombrix_with_archive $((100 * mb)))")")
    install_extra+=("$(windows_path "$(ombrix_with_archive $((1000 * mb)) floor)")")
    silent_extra+=("$bin/Ombrix.exe=$bin/installer_silent_floor.exe")
    silent_extra+=("$scratch/Ombrix-$((1000 * mb)).exe=$scratch/floor-$((1000 * mb)).exe")
    # The player's view of the largest: click to completion, the window answering.
    click_extra+=("${install_extra[-1]}")
    # The build's intermediate files are as large as the archive.
    rm -rf "$scratch/build"
fi

for bench in "$bin"/*_bench.exe; do
    name=$(basename "$bench" .exe)
    echo "== $name"
    case $name in
    startup_bench) run "$bench" "${startup_extra[@]}" ;;
    installer_install_bench) run "$bench" "$(windows_path "$bin/Ombrix.exe")" "${install_extra[@]}" ;;
    installer_click_bench) run "$bench" "$(windows_path "$bin/Ombrix.exe")" "${click_extra[@]}" ;;
    installer_silent_bench)
        pairs=()
        for pair in "${silent_extra[@]}"; do
            pairs+=("$(windows_path "${pair%%=*}")=$(windows_path "${pair#*=}")")
        done
        run "$bench" "${pairs[@]}"
        ;;
    *) run "$bench" ;;
    esac
done
