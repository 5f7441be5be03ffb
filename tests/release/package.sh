#!/usr/bin/env bash
# package.sh TREE OUT
# Runs scripts/release.sh of TREE on its built release (build/release), with
# its archives written under OUT:
# - without --demo, while the build carries the stand-in patch archive: the
#   release is refused, says why, and leaves no archive;
# - with --demo: both archives are there, named as demonstrations, hold exactly
#   the expected entries in their order, their SHA256SUMS (CR LF lines) cover
#   every other entry and verify, the executables are the built ones and the
#   guides are the docs' texts with a byte-order mark and CR LF.
# Prints each finding; exits 1 if any check failed.
set -uo pipefail
root=$(cd "$1" && pwd)
out=$2
rm -rf "$out"
mkdir -p "$out"
status=0
fail() {
    echo "FAIL: $*"
    status=1
}
pass() {
    echo "ok:   $*"
}
cache_value() {
    sed -n "s/^$1:[A-Z]*=//p" "$root/build/release/CMakeCache.txt"
}

archive=$(cache_value OMBRIX_PATCH_ARCHIVE)
if [ "$archive" = "$root/build/release/installer/res/sample/patch.xp3" ]; then
    if bash "$root/scripts/release.sh" --out "$out/refused" >"$out/refused.log" 2>&1; then
        fail "a release of the stand-in archive without --demo was made"
    elif ! grep -q 'stand-in patch archive' "$out/refused.log"; then
        fail "the refused release does not say why:"
        cat "$out/refused.log"
    else
        pass "refused without --demo: $(grep -m1 refused "$out/refused.log")"
    fi
    if [ -n "$(find "$out/refused" -name '*.zip')" ]; then
        fail "the refused release left an archive: $(find "$out/refused" -name '*.zip')"
    fi
else
    echo "skip: the build carries a translation's archive ($archive); nothing to refuse"
fi

if ! bash "$root/scripts/release.sh" --demo --out "$out/demo" >"$out/demo.log" 2>&1; then
    cat "$out/demo.log"
    fail "the demo release failed"
    exit 1
fi

# The names: exact for the installer's own title, the demo marker in any case.
title=$(cache_value OMBRIX_TITLE)
release_name=$(cache_value OMBRIX_RELEASE_NAME)
zips=$(cd "$out/demo" && find . -maxdepth 1 -name '*.zip' -printf '%f\n' | LC_ALL=C sort)
if [ -z "$release_name" ] &&
    { [ -z "$title" ] || [ "$title" = '【Velloran汉化组】Sarneth 简体中文补丁v1.0 安装程序' ]; }; then
    full=sarneth-tools-v1.0-demo
    installer=sarneth-tools-v1.0-installer-demo
else
    full=$(grep -v -- '-installer-demo\.zip$' <<<"$zips" | sed 's/\.zip$//')
    installer=${full%-demo}-installer-demo
fi
if [ "$zips" = "$(printf '%s.zip\n' "$full" "$installer" | LC_ALL=C sort)" ] &&
    [[ $full == *-demo ]]; then
    pass "archives" $zips
else
    fail "archives are" $zips", expected $full.zip and $installer.zip"
    exit 1
fi

# check_archive NAME ENTRY...: the archive's entries, in order, are
# NAME/ENTRY...; its SHA256SUMS covers the others and verifies.
check_archive() {
    local name=$1 zip=$out/demo/$1.zip
    shift
    local expected actual
    expected=$(printf '%s\n' "$@" | sed "s|^|$name/|")
    actual=$(unzip -Z1 "$zip")
    if [ "$actual" = "$expected" ]; then
        pass "$name.zip holds, in order: $*"
    else
        fail "$name.zip holds" $actual", expected" $expected
    fi
    local unpacked=$out/unpacked-$name
    mkdir -p "$unpacked"
    unzip -q "$zip" -d "$unpacked"
    local folder=$unpacked/$name
    if [ -s "$folder/SHA256SUMS" ] &&
        [ "$(grep -c $'\r$' "$folder/SHA256SUMS")" = "$(wc -l <"$folder/SHA256SUMS")" ]; then
        pass "$name/SHA256SUMS ends every line in CR LF"
    else
        fail "$name/SHA256SUMS has lines without CR LF"
    fi
    local listed others
    listed=$(tr -d '\r' <"$folder/SHA256SUMS" | sed 's/^[0-9a-f]\{64\}  //' | sort)
    others=$(printf '%s\n' "$@" | grep -vx SHA256SUMS | sort)
    if [ "$listed" = "$others" ]; then
        pass "$name/SHA256SUMS lists every other file"
    else
        fail "$name/SHA256SUMS lists" $listed", expected" $others
    fi
    if (cd "$folder" && sha256sum --quiet --strict -c SHA256SUMS); then
        pass "$name/SHA256SUMS verifies with sha256sum -c"
    else
        fail "$name/SHA256SUMS does not verify"
    fi
    local exe
    for exe in Ombrix.exe Tavrel.exe; do
        if [ -e "$folder/$exe" ] && ! cmp -s "$folder/$exe" "$root/build/release/bin/$exe"; then
            fail "$name/$exe is not build/release/bin/$exe"
        fi
    done
    local text
    for text in Ombrix-guide-zh-CN.txt Tavrel-guide-ja.txt Tavrel-guide-zh-CN.txt player-guide.txt; do
        [ -e "$folder/$text" ] || continue
        if [ "$(head -c 3 "$folder/$text" | od -An -tx1 | tr -d ' ')" != efbbbf ]; then
            fail "$name/$text has no UTF-8 byte-order mark"
        elif [ "$(grep -c $'\r$' "$folder/$text")" != "$(wc -l <"$folder/$text")" ]; then
            fail "$name/$text has lines without CR LF"
        elif ! cmp -s <(tail -c +4 "$folder/$text" | tr -d '\r') <(tr -d '\r' <"$root/docs/$text"); then
            fail "$name/$text is not the text of docs/$text"
        else
            pass "$name/$text: docs/$text with a byte-order mark and CR LF"
        fi
    done
}

check_archive "$full" Ombrix-guide-zh-CN.txt Ombrix.exe SHA256SUMS Tavrel Tavrel-guide-ja.txt \
    Tavrel-guide-zh-CN.txt Tavrel.exe player-guide.txt
check_archive "$installer" Ombrix-guide-zh-CN.txt Ombrix.exe SHA256SUMS
exit $status
