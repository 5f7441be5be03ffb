#!/usr/bin/env bash
# release.sh [--demo] [--out DIR] [--build DIR] [--keep-default SETTING]...
#
# Builds the deliverables (release preset, i686; --build: an already
# configured build folder instead) and packs what players get, each as a
# folder and a zip of the same name in DIR (default build/dist):
#
#   NAME.zip            Tavrel.exe with a sample descriptor, Ombrix.exe, the
#                       guides (English; Chinese for Ombrix; Japanese and
#                       Chinese for Tavrel) and SHA256SUMS
#   NAME-installer.zip  Ombrix.exe, its Chinese guide and SHA256SUMS, for teams
#                       that ship only the installer
#
# NAME is sarneth-tools-vVERSION, VERSION the patch's version as the build
# reads it (the last version in OMBRIX_TITLE: v1.1, V1.1, Ver1.1, 版本1.1,
# 1.1版; or OMBRIX_PATCH_VERSION), or the team's OMBRIX_RELEASE_NAME.
# A build that carries the stand-in patch archive instead of a translation is
# no release: the script refuses it unless --demo says that it is a
# demonstration, and then NAME ends in -demo. A team's release is refused, with
# every reason at once, while it names the project's own team or carries its
# readme (--keep-default SETTING: the team means it), or when neither its title
# nor OMBRIX_RELEASE_NAME gives a version. Its Chinese guide names the team's
# installer, its version and the words on its button (installer/res/make_guide.py).
#
# With OMBRIX_SIGN_CERT (a PEM certificate, with OMBRIX_SIGN_KEY its PEM key, or
# a PKCS#12 file alone) in the build's settings or the environment, both
# executables are signed with osslsigncode before SHA256SUMS and the zips are
# made; the key's password comes from the environment variable
# OMBRIX_SIGN_PASSWORD only, and OMBRIX_SIGN_TIMESTAMP names a timestamp server.
# The certificate (and the key's password) is read before the build, and the
# guides of a signed release say that the programs carry the signature of its
# subject (OMBRIX_COMPANY where the subject names nobody). Without a
# certificate nothing is signed and nothing else changes.
#
# The same commit gives the same archives, byte for byte, wherever they are
# built: every time stamp in them is the last commit's ($SOURCE_DATE_EPOCH, if
# set, takes its place), and the names, their order and their modes are fixed.
# Players can then check a download against a build of their own.

# The installer's title when the build sets none.
default_title='【Velloran汉化组】Sarneth 简体中文补丁v1.0 安装程序'

# The configure step reads the same names (installer/res/team_names.py).
team_names=$(cd "$(dirname "${BASH_SOURCE[0]}")/../installer/res" && pwd)/team_names.py

# release_version TITLE [PATCH_VERSION]: the patch's version: PATCH_VERSION, or
# the digits and dots of the title's last version ("1.0" for "...补丁v1.0
# 安装程序", "1.1" for "补丁V1.1" or "1.1版"); nothing when there is none.
release_version() {
    python3 "$team_names" version "$1" "${2:-}" | tr -d '\n'
}

# release_stem TITLE RELEASE_NAME [PATCH_VERSION]: the archives' name without
# -demo and .zip. The team's name goes into file names and zip entries as it
# is, so it has to be a plain file name on every system: letters, digits, ".",
# "-", "_", and neither "." nor "-" first (no hidden file, no "..", nothing an
# option).
release_stem() {
    local stem
    stem=$(python3 "$team_names" stem "$1" "$2" "${3:-}") || return 1
    printf '%s' "$stem"
}

# signer_name CERT KEY COMPANY: the name a signature by CERT shows (its
# subject's common name, else its organisation, else COMPANY unless that is the
# placeholder, else the whole subject). Reading a PKCS#12 file, or an encrypted
# PEM key, needs the password: a missing or wrong one is said here, before the
# build, naming OMBRIX_SIGN_PASSWORD. The password reaches openssl through the
# environment, never a command line.
signer_name() {
    local cert=$1 key=$2 company=$3 log subject name status
    log=$(mktemp)
    export OMBRIX_SIGN_PASSWORD=${OMBRIX_SIGN_PASSWORD:-}
    case $cert in
    *.p12 | *.pfx | *.P12 | *.PFX)
        # OpenSSL 3 reads older files (RC2, 3DES) only with its legacy provider.
        if subject=$(openssl pkcs12 -in "$cert" -clcerts -nokeys \
            -passin env:OMBRIX_SIGN_PASSWORD 2>"$log" || openssl pkcs12 -legacy -in "$cert" \
            -clcerts -nokeys -passin env:OMBRIX_SIGN_PASSWORD 2>>"$log"); then
            status=0
        else
            status=1
        fi
        ;;
    *)
        if [ -n "$key" ] && ! openssl pkey -in "$key" -noout -passin env:OMBRIX_SIGN_PASSWORD \
            2>"$log"; then
            status=1
            cert=$key
        else
            subject=$(cat "$cert")
            status=0
        fi
        ;;
    esac
    if [ $status != 0 ]; then
        if grep -qi 'password\|mac verify\|bad decrypt' "$log"; then
            if [ -z "$OMBRIX_SIGN_PASSWORD" ]; then
                echo "release: $cert needs its password, and OMBRIX_SIGN_PASSWORD is not set; fix: export OMBRIX_SIGN_PASSWORD='...' (the file's password) and run release.sh again / 该文件需要密码，但没有设置 OMBRIX_SIGN_PASSWORD：请先 export OMBRIX_SIGN_PASSWORD='密码'，再运行 release.sh" >&2
            else
                echo "release: OMBRIX_SIGN_PASSWORD does not open $cert (a wrong password?); fix: export OMBRIX_SIGN_PASSWORD='...' with the file's password and run release.sh again / OMBRIX_SIGN_PASSWORD 打不开该文件（密码不对？）：请用正确的密码重新 export OMBRIX_SIGN_PASSWORD='密码'，再运行 release.sh" >&2
            fi
        else
            cat "$log" >&2
            echo "release: cannot read $cert (above) / 无法读取该文件（见上）" >&2
        fi
        rm -f "$log"
        return 1
    fi
    rm -f "$log"
    subject=$(openssl x509 -noout -subject -nameopt sep_multiline,utf8,-esc_msb,sname,-space_eq \
        <<<"$subject") || { echo "release: $cert holds no certificate / 文件中没有证书" >&2; return 1; }
    name=$(sed -n 's/^ *CN=//p' <<<"$subject" | head -n 1)
    [ -n "$name" ] || name=$(sed -n 's/^ *O=//p' <<<"$subject" | head -n 1)
    if [ -z "$name" ] && [ -n "$company" ] && [ "$company" != "<公司名称>" ]; then
        name=$company
    fi
    [ -n "$name" ] || name=$(sed -n '2,$s/^ *//p' <<<"$subject" | paste -sd ' ')
    printf '%s' "$name"
}

# cache_value NAME: the value of a variable in the release build's cache.
cache_value() {
    sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"
}

# default_problems: what in the build's settings is still the project's own,
# one line each, in English and Chinese, naming the setting that replaces it;
# a setting named by --keep-default (in $keep) is left alone.
default_problems() {
    local title art_team background readme
    title=$(cache_value OMBRIX_TITLE)
    art_team=$(cache_value OMBRIX_ART_TEAM)
    background=$(cache_value OMBRIX_BACKGROUND)
    readme=$(cache_value OMBRIX_README)
    if [[ " $keep " != *" OMBRIX_TITLE "* ]] && [[ $title == *Velloran* ]]; then
        echo "OMBRIX_TITLE names the project's own team (Velloran): set your installer's title / 安装程序标题仍是示例汉化组（Velloran）的：请设置 OMBRIX_TITLE"
    fi
    if [[ " $keep " != *" OMBRIX_ART_TEAM "* ]] &&
        { [[ $art_team == *Velloran* ]] || { [ -z "$art_team" ] && [ -z "$background" ]; }; }; then
        echo "OMBRIX_ART_TEAM is not set: the picture would show \"Velloran 汉化组\"; set your team's name, or your own OMBRIX_BACKGROUND / 未设置 OMBRIX_ART_TEAM：图片上会显示“Velloran 汉化组”；请设置汉化组名称，或用 OMBRIX_BACKGROUND 指定自己的背景图片"
    fi
    if [[ " $keep " != *" OMBRIX_README "* ]] && [ "$readme" = "$root/installer/res/payload/readme.txt" ]; then
        echo "OMBRIX_README is the project's sample readme: set your team's readme / OMBRIX_README 仍是项目自带的示例说明：请设置汉化组自己的说明文件"
    fi
}

# sign FILE...: signs each file in place with the team's certificate.
sign() {
    local cert=$1 key=$2 timestamp=$3
    shift 3
    local file args
    for file in "$@"; do
        args=(sign -h sha256 -in "$file" -out "$file.signed")
        case $cert in
        *.p12 | *.pfx | *.P12 | *.PFX) args+=(-pkcs12 "$cert") ;;
        *) args+=(-certs "$cert" -key "$key") ;;
        esac
        [ -z "$timestamp" ] || args+=(-ts "$timestamp")
        # The password never reaches a command line, where other users of the
        # machine could read it: osslsigncode reads it from its standard input.
        if [ -n "${OMBRIX_SIGN_PASSWORD:-}" ]; then
            args+=(-readpass -)
        fi
        if ! printf '%s' "${OMBRIX_SIGN_PASSWORD:-}" | osslsigncode "${args[@]}" >"$file.log" 2>&1; then
            cat "$file.log" >&2
            echo "release: signing $(basename "$file") failed (above) / 签名失败（见上）" >&2
            rm -f "$file.signed" "$file.log"
            return 1
        fi
        rm -f "$file.log"
        mv "$file.signed" "$file"
        echo "release: signed $(basename "$file")"
    done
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
    local demo=0 dist= build_arg=
    keep=
    while [ $# -gt 0 ]; do
        case $1 in
        --demo) demo=1 ;;
        --build)
            [ $# -ge 2 ] || { echo "release: --build needs a configured build folder" >&2; return 2; }
            build_arg=$(cd "$2" && pwd)
            shift
            ;;
        --keep-default)
            [ $# -ge 2 ] || { echo "release: --keep-default needs a setting's name" >&2; return 2; }
            keep="$keep $2"
            shift
            ;;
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
            echo "release: unknown argument '$1' (release.sh [--demo] [--out DIR] [--build DIR] [--keep-default SETTING])" >&2
            return 2
            ;;
        esac
        shift
    done
    cd "$(dirname "$0")/.."
    root=$(pwd)
    build=${build_arg:-$root/build/release}
    dist=${dist:-$root/build/dist}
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
    if [ -n "$build_arg" ]; then
        cmake "$build" >/dev/null
    else
        cmake --preset release >/dev/null
    fi

    local title release_name patch_version stem name archive problems
    title=$(cache_value OMBRIX_TITLE)
    release_name=$(cache_value OMBRIX_RELEASE_NAME)
    patch_version=$(cache_value OMBRIX_PATCH_VERSION)
    stem=$(release_stem "${title:-$default_title}" "$release_name" "$patch_version")

    # A translation team's build carries its own archive (docs/team-guide.md); a build
    # without one carries the stand-in, which is no use to players.
    archive=$(cache_value OMBRIX_PATCH_ARCHIVE)
    if [ "$archive" = "$build/installer/res/sample/patch.xp3" ]; then
        if [ $demo = 0 ]; then
            echo "release: refused: Ombrix.exe carries the stand-in patch archive, not a translation / 安装程序里是占位封包，不是汉化补丁。" >&2
            echo "release: configure the team's files (docs/team-guide-zh-CN.md, docs/team-guide.md), or pass --demo for a demonstration package / 请先按汉化组指南配置自己的文件，或用 --demo 生成演示包。" >&2
            return 1
        fi
        echo "release: demonstration: Ombrix.exe carries the stand-in patch archive"
    else
        echo "release: Ombrix.exe carries $archive"
        # A team's release names the team and nobody else.
        problems=$(default_problems)
        if [ -z "$release_name" ] && [ -z "$(release_version "$title" "$patch_version")" ]; then
            problems+="${problems:+$'\n'}OMBRIX_TITLE holds no version the release could be named by (v1.1, Ver1.1, 1.1版 ...): set OMBRIX_PATCH_VERSION, e.g. 1.1, or OMBRIX_RELEASE_NAME, e.g. sarneth-chs-v1.1 / 标题中找不到版本号（如 v1.1、Ver1.1、1.1版）：请设置 OMBRIX_PATCH_VERSION（例如 1.1）或 OMBRIX_RELEASE_NAME（例如 sarneth-chs-v1.1）"
        fi
        if [ -n "$problems" ]; then
            sed 's/^/release: refused: /' <<<"$problems" >&2
            echo "release: change the settings and run release.sh again, or pass --keep-default SETTING for a default you mean to ship / 修改设置后重新运行；确实要保留某项默认值时加 --keep-default 设置名" >&2
            return 1
        fi
    fi
    name=$stem
    [ $demo = 0 ] || name=$stem-demo

    # Signing: the settings file's or the environment's certificate.
    local sign_cert sign_key sign_timestamp signer=
    sign_cert=${OMBRIX_SIGN_CERT:-$(cache_value OMBRIX_SIGN_CERT)}
    sign_key=${OMBRIX_SIGN_KEY:-$(cache_value OMBRIX_SIGN_KEY)}
    sign_timestamp=${OMBRIX_SIGN_TIMESTAMP:-$(cache_value OMBRIX_SIGN_TIMESTAMP)}
    if [ -n "$sign_cert" ]; then
        if [ ! -f "$sign_cert" ]; then
            echo "release: OMBRIX_SIGN_CERT: no such file: $sign_cert / 找不到证书文件" >&2
            return 1
        fi
        case $sign_cert in
        *.p12 | *.pfx | *.P12 | *.PFX) ;;
        *)
            if [ -z "$sign_key" ] || [ ! -f "$sign_key" ]; then
                echo "release: OMBRIX_SIGN_KEY: a PEM certificate needs its PEM key file (${sign_key:-not set}) / PEM 证书需要用 OMBRIX_SIGN_KEY 指定私钥文件" >&2
                return 1
            fi
            ;;
        esac
        signer=$(signer_name "$sign_cert" "$sign_key" "$(cache_value OMBRIX_COMPANY)") || return 1
        echo "release: signing as $signer"
    fi

    if [ -n "$build_arg" ]; then
        cmake --build "$build" -j"$(nproc)" --target Tavrel Ombrix
    else
        cmake --build --preset release -j"$(nproc)" --target Tavrel Ombrix
    fi

    rm -rf "$dist/.stage"
    mkdir -p "$dist/.stage"
    cp "$build/bin/Tavrel.exe" "$build/bin/Ombrix.exe" "$dist/.stage/"
    # Tavrel reads its descriptor with the ANSI calls of a Japanese Windows.
    iconv -f UTF-8 -t CP932 samples/game/Tavrel.utf8 >"$dist/.stage/Tavrel"
    local text
    mkdir -p "$dist/.stage/guides"
    for text in player-guide.txt Ombrix-guide-zh-CN.txt Tavrel-guide-ja.txt Tavrel-guide-zh-CN.txt; do
        cp "docs/$text" "$dist/.stage/guides/$text"
    done
    if [ $demo = 0 ]; then
        # The team's installer, in the guide's words.
        cache_value OMBRIX_ART_TEAM | tr -d '\n' >"$dist/.stage/team.txt"
        cache_value OMBRIX_BUTTON_TEXT | tr -d '\n' >"$dist/.stage/button.txt"
        python3 installer/res/make_guide.py ombrix docs/Ombrix-guide-zh-CN.txt \
            "$dist/.stage/guides/Ombrix-guide-zh-CN.txt" \
            --title-file "$build/installer/res/team/OMBRIX_TITLE.txt" \
            --team-file "$dist/.stage/team.txt" --patch-version "$patch_version" \
            --button-text-file "$dist/.stage/button.txt" --archive "$archive" \
            --readme "$(cache_value OMBRIX_README)" --version-text "$(cache_value OMBRIX_VERSION_TEXT)"
        python3 installer/res/make_guide.py player docs/player-guide.txt \
            "$dist/.stage/guides/player-guide.txt" --button-text-file "$dist/.stage/button.txt"
    fi
    if [ -n "$sign_cert" ]; then
        # Every guide that speaks of a signature says whose it carries.
        printf '%s' "$signer" >"$dist/.stage/signer.txt"
        for text in Ombrix-guide-zh-CN.txt Tavrel-guide-ja.txt Tavrel-guide-zh-CN.txt; do
            python3 installer/res/make_guide.py signed "$dist/.stage/guides/$text" \
                "$dist/.stage/guides/$text" --signer-file "$dist/.stage/signer.txt"
        done
    fi
    for text in player-guide.txt Ombrix-guide-zh-CN.txt Tavrel-guide-ja.txt Tavrel-guide-zh-CN.txt; do
        guide "$dist/.stage/guides/$text" "$dist/.stage/$text"
    done
    if [ -n "$sign_cert" ]; then
        sign "$sign_cert" "$sign_key" "$sign_timestamp" "$dist/.stage/Ombrix.exe" "$dist/.stage/Tavrel.exe"
    fi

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
