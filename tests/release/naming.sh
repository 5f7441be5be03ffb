#!/usr/bin/env bash
# naming.sh [TREE]
# The archives' names that scripts/release.sh gives for a table of installer
# titles and team-chosen release names, and the names it refuses. Reads the
# script's functions without running a release: no build.
set -uo pipefail
root=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
# shellcheck source=../../scripts/release.sh
source "$root/scripts/release.sh"

err=$(mktemp)
trap 'rm -f "$err"' EXIT
status=0
# title | release name | expected name, or "refused"
while IFS='|' read -r title name expected; do
    if stem=$(release_stem "$title" "$name" 2>"$err"); then
        got=$stem
    else
        got=refused
        if ! grep -q 'not a safe file name' "$err"; then
            got="refused without saying why"
        fi
    fi
    if [ "$got" = "$expected" ]; then
        echo "ok:   '$title' '$name' -> $got"
    else
        echo "FAIL: '$title' '$name' -> $got, expected $expected"
        status=1
    fi
done <<'TABLE'
【Velloran汉化组】Sarneth 简体中文补丁v1.0 安装程序||sarneth-tools-v1.0
Sarneth patch v1.2.10 (final)||sarneth-tools-v1.2.10
beta v0.9, now v2.0.||sarneth-tools-v2.0
Velloran version 3||sarneth-tools
【某某汉化组】Sarneth 简体中文补丁V1.1 安装程序||sarneth-tools-v1.1
Sarneth 简体中文补丁 1.2版 安装程序||sarneth-tools-v1.2
Sarneth 汉化补丁（版本 2.0.1）||sarneth-tools-v2.0.1
Sarneth 简体中文版 安装程序||sarneth-tools
||sarneth-tools
补丁v1.0|velloran-sarneth_zh.1.0|velloran-sarneth_zh.1.0
补丁v1.0|a b|refused
补丁v1.0|../x|refused
补丁v1.0|..|refused
补丁v1.0|.hidden|refused
补丁v1.0|-rf|refused
补丁v1.0|x/y|refused
补丁v1.0|x\y|refused
补丁v1.0|汉化补丁|refused
补丁v1.0|café|refused
TABLE
exit $status
