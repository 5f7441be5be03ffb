#!/usr/bin/env bash
# Builds the deliverables (release preset, i686) and packs what a player gets
# into build/dist/sarneth-tools/ and build/dist/sarneth-tools.zip: Tavrel.exe
# with a sample descriptor, Ombrix.exe, the player's guide and SHA256SUMS.
#
# The same commit gives the same archive, byte for byte, wherever it is built:
# every time stamp in it is the last commit's ($SOURCE_DATE_EPOCH, if set, takes
# its place), and the names, their order and their modes are fixed. Players can
# then check a download against a build of their own.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

# The date of the archive's entries. The executables need none: the build
# leaves the link time out of them.
epoch=${SOURCE_DATE_EPOCH:-}
if [ -z "$epoch" ]; then
    if ! epoch=$(git log -1 --format=%ct 2>/dev/null); then
        echo "release: not a git checkout; set SOURCE_DATE_EPOCH" >&2
        exit 1
    fi
    if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
        echo "release: uncommitted changes: the archive is not the last commit's" >&2
    fi
fi
# zip stores local time; sort and iconv follow the locale.
export TZ=UTC LC_ALL=C

cmake --preset release >/dev/null
# The deliverables alone: the same build folder also holds the i686 test programs.
cmake --build --preset release -j"$(nproc)" --target Tavrel Ombrix

# A translation team's build carries its own archive (see README); a build
# without one carries the stand-in, which is no use to players: say which.
archive=$(sed -n 's/^OMBRIX_PATCH_ARCHIVE:FILEPATH=//p' build/release/CMakeCache.txt)
if [ "$archive" = "$(pwd)/build/release/installer/res/sample/patch.xp3" ]; then
    echo "release: Ombrix.exe carries the stand-in patch archive, not a translation" >&2
else
    echo "release: Ombrix.exe carries $archive"
fi

name=sarneth-tools
dist=build/dist
folder=$dist/$name
rm -rf "$folder" "$dist/$name.zip"
mkdir -p "$folder"
cp build/release/bin/Tavrel.exe build/release/bin/Ombrix.exe "$folder/"
# Tavrel reads its descriptor with the ANSI calls of a Japanese Windows.
iconv -f UTF-8 -t CP932 samples/game/Tavrel.utf8 >"$folder/Tavrel"
# For Notepad: CR LF, whatever line ends the checkout gave the file, and a
# byte-order mark, without which older Notepads guess the text's encoding.
{
    printf '\357\273\277'
    sed '1s/^\xEF\xBB\xBF//; s/\r$//; s/$/\r/' docs/player-guide.txt
} >"$folder/player-guide.txt"
(cd "$folder" && sha256sum Ombrix.exe Tavrel Tavrel.exe player-guide.txt >SHA256SUMS)

chmod 0644 "$folder"/*
touch -d "@$epoch" "$folder"/*
# -X: no owner ids or extra time fields; -D: no folder entries, whose times and
# modes would otherwise come from the build machine.
(cd "$dist" && find "$name" -type f | sort | zip -X -D -q "$name.zip" -@)
echo "release: $dist/$name.zip"
