#!/usr/bin/env bash
# payload_limit.sh SOURCE_DIR WORK_DIR TOOLCHAIN_FILE
#
# Configures a scratch build of the project with the given toolchain around
# generated archives: a payload of exactly the stated limit is accepted, one byte
# more and a 1 TiB archive are refused, by name, in one line without CMake's
# list separators. The archives are sparse files (the format's signature, then
# a hole), so nothing near their size is written; the configure step takes
# their sizes from the file system, and a step that read 1 TiB would run into
# the test's time limit instead of answering.
set -euo pipefail
src=$1
work=$2
toolchain=$3
# The limit that the team guide (docs/team-guide.md) states.
limit=1610612736

rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
readme=$src/installer/res/payload/readme.txt
version_text=$src/installer/res/payload/ver.txt
archive=$work/patch.xp3
out=$work/configure.log

make_archive() {
    rm -f "$archive"
    printf '\x58\x50\x33\x0d\x0a\x20\x0a\x1a\x8b\x67\x01' >"$archive"
    truncate -s "$1" "$archive"
}

configure() {
    cmake -S "$src" -B "$work/build" --toolchain "$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DOMBRIX_README="$readme" -DOMBRIX_VERSION_TEXT="$version_text" \
        -DOMBRIX_PATCH_ARCHIVE="$archive" >"$out" 2>&1
}

failures=0
fail() {
    echo "FAIL $1"
    sed 's/^/    /' "$out"
    failures=$((failures + 1))
}

# The readme and the version text count towards the limit with the archive.
fits=$((limit - $(stat -c %s "$readme") - $(stat -c %s "$version_text")))

make_archive "$fits"
if configure; then
    echo "PASS payload of exactly $limit bytes accepted"
else
    fail "payload of exactly $limit bytes refused"
fi

for size in $((fits + 1)) $((1 << 40)); do
    make_archive "$size"
    if configure; then
        fail "archive of $size bytes accepted"
        continue
    fi
    # CMake wraps the message's lines: read it as one line.
    message=$(tr -s ' \n' '  ' <"$out")
    missing=()
    for expected in "$limit" "OMBRIX_PATCH_ARCHIVE = $archive: $size bytes" \
        "$((size + limit - fits)) bytes in all"; do
        grep -qF -- "$expected" <<<"$message" || missing+=("'$expected'")
    done
    # The finding as the check wrote it, one line: a ";" there would be a
    # CMake list joined into the text.
    line=$(grep '^error: payload: ' "$out" || true)
    if [ -z "$line" ] || [[ $line == *";"* ]]; then
        missing+=("one line 'error: payload: ...' without ';' (found '$line')")
    fi
    if [ ${#missing[@]} -eq 0 ]; then
        echo "PASS archive of $size bytes refused, naming the limit, the setting and the file"
    else
        fail "archive of $size bytes refused, but the message lacks ${missing[*]}"
    fi
done

echo "$((3 - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
