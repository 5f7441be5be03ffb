#!/usr/bin/env bash
# release.sh [--demo] [--out DIR]
#
# Builds the deliverables (release preset, i686) and packs what players get,
# each as a folder and a zip of the same name in DIR (default build/dist):
#
#   NAME.zip            Tavrel.exe with a sample descriptor, Ombrix.exe, the
#                       guides (English; Chinese for Ombrix; Japanese and
#                       Chinese for Tavrel) and SHA256SUMS
#   NAME-installer.zip  Ombrix.exe, its Chinese guide and SHA256SUMS, for teams
#                       that ship only the installer
#
# NAME is sarneth-tools-vVERSION, VERSION the last "v" number in the installer's
# title (OMBRIX_TITLE in the build's cache), or the team's OMBRIX_RELEASE_NAME.
# A build that carries the stand-in patch archive instead of a translation is
# no release: the script refuses it unless --demo says that it is a
# demonstration, and then NAME ends in -demo.
#
# The same commit gives the same archives, byte for byte, wherever they are
# built: every time stamp in them is the last commit's ($SOURCE_DATE_EPOCH, if
# set, takes its place), and the names, their order and their modes are fixed.
# Players can then check a download against a build of their own.

# The installer's title when the build sets none.
default_title='【Velloran汉化组】Sarneth 简体中文补丁v1.0 安装程序'

# release_version TITLE: the digits and dots after the title's last "v" that a
# digit follows ("1.0" for "...补丁v1.0 安装程序"); nothing when there is none.
release_version() {
    local LC_ALL=C
    local rest=$1 version=
    while [[ $rest =~ v([0-9][0-9.]*)(.*)$ ]]; do
        version=${BASH_REMATCH[1]}
        rest=${BASH_REMATCH[2]}
    done
    while [[ $version == *. ]]; do
        version=${version%.}
    done
    printf '%s' "$version"
}

# release_stem TITLE RELEASE_NAME: the archives' name without -demo and .zip.
# The team's name goes into file names and zip entries as it is, so it has to
# be a plain file name on every system: letters, digits, ".", "-", "_", and
# neither "." nor "-" first (no hidden file, no "..", nothing an option).
release_stem() {
    # Letters are the 52 of ASCII only in the C locale.
    local LC_ALL=C
    local title=$1 name=$2 version
    if [ -n "$name" ]; then
        if ! [[ $name =~ ^[A-Za-z0-9][A-Za-z0-9._-]*$ ]]; then
            echo "release: OMBRIX_RELEASE_NAME '$name' is not a safe file name: use letters, digits, '.', '-' and '_', starting with a letter or digit" >&2
            return 1
        fi
        printf '%s' "$name"
        return 0
    fi
    version=$(release_version "$title")
    printf '%s' "sarneth-tools${version:+-v$version}"
}

# cache_value NAME: the value of a variable in the release build's cache.
cache_value() {
    sed -n "s/^$1:[A-Z]*=//p" build/release/CMakeCache.txt
}

# pack DIR NAME FILE...: copies the named files from DIR/.stage into DIR/NAME,
# adds their SHA256SUMS and packs the folder into DIR/NAME.zip.
pack() {
    local dist=$1 name=$2
    shift 2
    local folder=$dist/$name
    rm -rf "$folder" "$dist/$name.zip"
    mkdir -p "$folder"
    for file in "$@"; do
        cp "$dist/.stage/$file" "$folder/"
    done
    # CR LF for the players who check the files with Notepad at hand on Windows;
    # GNU sha256sum -c reads such lines as well.
    (cd "$folder" && sha256sum "$@" | sed 's/$/\r/' >SHA256SUMS)
    chmod 0644 "$folder"/*
    touch -d "@$epoch" "$folder"/*
    # -X: no owner ids or extra time fields; -D: no folder entries, whose times
    # and modes would otherwise come from the build machine.
    (cd "$dist" && find "$name" -type f | sort | zip -X -D -q "$name.zip" -@)
    echo "release: $dist/$name.zip"
}

# guide SOURCE TARGET: a text for Notepad: CR LF, whatever line ends the
# checkout gave the file, and a byte-order mark, without which older Notepads
# guess the text's encoding (and take UTF-8 Chinese or Japanese for the
# system's code page).
guide() {
    {
        printf '\357\273\277'
        sed '1s/^\xEF\xBB\xBF//; s/\r$//; s/$/\r/' "$1"
    } >"$2"
}

main() {
    set -euo pipefail
    local demo=0 dist=
    while [ $# -gt 0 ]; do
        case $1 in
        --demo) demo=1 ;;
        --out)
            [ $# -ge 2 ] || { echo "release: --out needs a folder" >&2; return 2; }
            dist=$(mkdir -p "$2" && cd "$2" && pwd)
            shift
            ;;
        -h | --help)
            sed -n '2,/^$/s/^# \{0,1\}//p' "$0"
            return 0
            ;;
        *)
            echo "release: unknown argument '$1' (release.sh [--demo] [--out DIR])" >&2
            return 2
            ;;
        esac
        shift
    done
    cd "$(dirname "$0")/.."
    dist=${dist:-$(pwd)/build/dist}
    bash scripts/setup.sh

    # The date of the archive's entries. The executables need none: the build
    # leaves the link time out of them.
    epoch=${SOURCE_DATE_EPOCH:-}
    if [ -z "$epoch" ]; then
        if ! epoch=$(git log -1 --format=%ct 2>/dev/null); then
            echo "release: not a git checkout; set SOURCE_DATE_EPOCH" >&2
            return 1
        fi
        if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
            echo "release: uncommitted changes: the archive is not the last commit's" >&2
        fi
    fi
    # zip stores local time; sort and iconv follow the locale.
    export TZ=UTC LC_ALL=C

    # The names and the archive are known once the build is configured: a
    # release that is refused is refused before the build.
    cmake --preset release >/dev/null

    local title release_name stem name archive
    title=$(cache_value OMBRIX_TITLE)
    release_name=$(cache_value OMBRIX_RELEASE_NAME)
    stem=$(release_stem "${title:-$default_title}" "$release_name")

    # A translation team's build carries its own archive (see README); a build
    # without one carries the stand-in, which is no use to players.
    archive=$(cache_value OMBRIX_PATCH_ARCHIVE)
    if [ "$archive" = "$(pwd)/build/release/installer/res/sample/patch.xp3" ]; then
        if [ $demo = 0 ]; then
            echo "release: refused: Ombrix.exe carries the stand-in patch archive, not a translation." >&2
            echo "release: configure the team's files (README, \"Building your own installer\"), or pass --demo for a demonstration package." >&2
            return 1
        fi
        echo "release: demonstration: Ombrix.exe carries the stand-in patch archive"
    else
        echo "release: Ombrix.exe carries $archive"
    fi
    name=$stem
    [ $demo = 0 ] || name=$stem-demo

    cmake --build --preset release -j"$(nproc)" --target Tavrel Ombrix

    rm -rf "$dist/.stage"
    mkdir -p "$dist/.stage"
    cp build/release/bin/Tavrel.exe build/release/bin/Ombrix.exe "$dist/.stage/"
    # Tavrel reads its descriptor with the ANSI calls of a Japanese Windows.
    iconv -f UTF-8 -t CP932 samples/game/Tavrel.utf8 >"$dist/.stage/Tavrel"
    for text in player-guide.txt Ombrix-guide-zh-CN.txt Tavrel-guide-ja.txt Tavrel-guide-zh-CN.txt; do
        guide "docs/$text" "$dist/.stage/$text"
    done

    pack "$dist" "$name" Ombrix-guide-zh-CN.txt Ombrix.exe Tavrel Tavrel-guide-ja.txt \
        Tavrel-guide-zh-CN.txt Tavrel.exe player-guide.txt
    # Only the installer, for teams that ship nothing else: made with every
    # release, so that both archives always come from the same build.
    pack "$dist" "${stem}-installer${name#"$stem"}" Ombrix-guide-zh-CN.txt Ombrix.exe
    rm -rf "$dist/.stage"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    main "$@"
fi
