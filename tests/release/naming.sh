#!/usr/bin/env bash
# naming.sh [TREE]
# The archives' names that scripts/release.sh gives for a table of installer
# titles and team-chosen release names, and the names it refuses; then what of
# the project's own team a team's release is refused for. Reads the script's
# functions without running a release: no build.
set -uo pipefail
root=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
# shellcheck source=../../scripts/release.sh
source "$root/scripts/release.sh"

err=$(mktemp)
trap 'rm -f "$err"' EXIT
status=0
# title | release name | OMBRIX_PATCH_VERSION | expected name, or "refused"
while IFS='|' read -r title name patch_version expected; do
    if stem=$(release_stem "$title" "$name" "$patch_version" 2>"$err"); then
        got=$stem
    else
        got=refused
        if ! grep -q 'not a safe file name' "$err"; then
            got="refused without saying why"
        fi
    fi
    if [ "$got" = "$expected" ]; then
        echo "ok:   '$title' '$name' '$patch_version' -> $got"
    else
        echo "FAIL: '$title' '$name' '$patch_version' -> $got, expected $expected"
        status=1
    fi
done <<'TABLE'
【Velloran汉化组】Sarneth 简体中文补丁v1.0 安装程序|||sarneth-tools-v1.0
Sarneth patch v1.2.10 (final)|||sarneth-tools-v1.2.10
beta v0.9, now v2.0.|||sarneth-tools-v2.0
Velloran version 3|||sarneth-tools
【某某汉化组】Sarneth 简体中文补丁V1.1 安装程序|||sarneth-tools-v1.1
Sarneth 简体中文补丁 1.2版 安装程序|||sarneth-tools-v1.2
Sarneth 汉化补丁（版本 2.0.1）|||sarneth-tools-v2.0.1
Sarneth 简体中文版 安装程序|||sarneth-tools
Sarneth 简体中文补丁Ver1.2 安装程序|||sarneth-tools-v1.2
【Testwerk汉化组】Sarneth 简体中文补丁1.3版 安装程序|||sarneth-tools-v1.3
Sarneth 简体中文版 安装程序||1.4|sarneth-tools-v1.4
Sarneth 简体中文版 安装程序|sarneth-chs|1.4|sarneth-chs
|||sarneth-tools
补丁v1.0|velloran-sarneth_zh.1.0||velloran-sarneth_zh.1.0
补丁v1.0|a b||refused
补丁v1.0|../x||refused
补丁v1.0|..||refused
补丁v1.0|.hidden||refused
补丁v1.0|-rf||refused
补丁v1.0|x/y||refused
补丁v1.0|x\y||refused
补丁v1.0|汉化补丁||refused
补丁v1.0|café||refused
TABLE

# What a team's release still takes from the project's own team, from the
# script's function over a made-up cache: the settings each row's message has
# to name (in English and in Chinese), or nothing.
build=$(mktemp -d)
trap 'rm -f "$err"; rm -rf "$build"' EXIT
own_title='【Velloran汉化组】Sarneth 简体中文补丁v1.0 安装程序'
own_readme=$root/installer/res/payload/readme.txt
# title | art team | background | readme | --keep-default | settings named
while IFS='|' read -r title art_team background readme keep_row expected; do
    printf 'OMBRIX_TITLE:STRING=%s\nOMBRIX_ART_TEAM:STRING=%s\nOMBRIX_BACKGROUND:FILEPATH=%s\nOMBRIX_README:FILEPATH=%s\n' \
        "$title" "$art_team" "$background" "${readme/OWN/$own_readme}" >"$build/CMakeCache.txt"
    keep=" $keep_row"
    said=$(default_problems)
    named=$(sed -n 's/^\(OMBRIX_[A-Z_]*\) .*/\1/p' <<<"$said" | tr '\n' ' ' | sed 's/ $//')
    if [ "$named" != "$expected" ]; then
        echo "FAIL: '$title' '$art_team' '$background' '$readme' keep '$keep_row' -> '$named', expected '$expected'"
        status=1
    elif [ -n "$said" ] && grep -qv ' / .*请' <<<"$said"; then
        echo "FAIL: a refusal without its Chinese: $said"
        status=1
    else
        echo "ok:   defaults -> '${named}'"
    fi
done <<TABLE
$own_title|||OWN||OMBRIX_TITLE OMBRIX_ART_TEAM OMBRIX_README
【某某汉化组】补丁v1.1|某某汉化组||/t/readme.txt||
【某某汉化组】补丁v1.1||/t/bg.png|/t/readme.txt||
【某某汉化组】补丁v1.1|||/t/readme.txt||OMBRIX_ART_TEAM
【某某汉化组】补丁v1.1|某某汉化组||OWN||OMBRIX_README
【某某汉化组】补丁v1.1|某某汉化组||OWN|OMBRIX_README|
$own_title|Velloran 汉化组||/t/readme.txt|OMBRIX_TITLE OMBRIX_ART_TEAM|
TABLE
exit $status
