#!/usr/bin/env bash
# reproducible.sh [TREE]
# Runs scripts/release.sh --demo in two copies of TREE (default: this checkout's
# working tree, without build/ and .git) and compares what each put into
# build/dist, the executables and the archives among it, byte for byte; prints
# each file and exits 1 if any differs. The copies lie in
# folders of different lengths and the second build runs later, under another
# time zone and umask: a build path, a clock or a file mode that reaches the
# output shows up as a difference. Two full i686 builds: about a minute here.
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
work=$(mktemp -d /tmp/reproducible.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Each copy gets a one-commit history of its own with the checkout's last commit
# date, for release.sh to take the archive's date from. Not SOURCE_DATE_EPOCH:
# the linker would stamp that into the executables and hide a missing flag.
unset SOURCE_DATE_EPOCH
date=$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)

first=$work/a
second=$work/second-copy-of-the-tree
build() { # TREE
    mkdir -p "$1"
    tar -C "$root" --exclude=./build --exclude=./out --exclude=./.git -cf - . |
        tar -C "$1" -xf -
    git -C "$1" init -q
    git -C "$1" add -A
    GIT_COMMITTER_DATE="@$date" git -C "$1" -c user.name=release -c user.email=release@localhost \
        -c commit.gpgsign=false commit -q --no-verify --date="@$date" -m tree
    # --demo: a copy of the tree builds with the stand-in patch archive.
    if ! bash "$1/scripts/release.sh" --demo >"$1.log" 2>&1; then
        cat "$1.log" >&2
        echo "reproducible: the release build in $1 failed" >&2
        exit 1
    fi
}
start=$SECONDS
build "$first"
(umask 0077 && TZ=XYZ-9:30 build "$second")
echo "reproducible: two release builds in $((SECONDS - start)) s"

files() { # TREE
    (cd "$1/build/dist" && find . -type f -printf '%P\n' | LC_ALL=C sort)
}
status=0
if [ "$(files "$first")" != "$(files "$second")" ]; then
    status=1
    echo "DIFFERS:   the names of the files"
    diff <(files "$first") <(files "$second")
fi
for file in $(files "$first"); do
    a=$first/build/dist/$file
    b=$second/build/dist/$file
    if cmp -s "$a" "$b"; then
        echo "identical: $file"
        continue
    fi
    status=1
    echo "DIFFERS:   $file ($(cmp -l "$a" "$b" 2>/dev/null | wc -l) bytes; sizes $(stat -c %s "$a") and $(stat -c %s "$b"))"
    for tree in "$first" "$second"; do
        if grep -qaF "$tree" "$tree/build/dist/$file"; then
            echo "           it holds the path of its tree, $tree"
        fi
    done
done
exit $status
