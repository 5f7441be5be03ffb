#!/usr/bin/env bash
# links.sh WORKDIR RUNNER...
# Game folders whose patch.xp3 or ver is a Unix symbolic link to a file outside
# the folder, which Windows programs under Wine cannot make themselves; then the
# test program (RUNNER..., through the emulator) with OMBRIX_LINK_CASES naming
# WORKDIR; then, from outside, that every link is still a link and every file
# it points to still holds its bytes.
set -euo pipefail
work=$1
shift
rm -rf "$work"
mkdir -p "$work/outside"
for name in patch.xp3 ver; do
    folder=$work/$name-link
    mkdir -p "$folder"
    printf 'MZ the game' >"$folder/brevanto.exe"
    printf 'outside %s\r\n' "$name" >"$work/outside/$name"
    [ "$name" = ver ] || printf 'Sarneth\r\nKelvara\r\n1.0\r\n' >"$folder/ver"
    ln -s "$work/outside/$name" "$folder/$name"
done
# The Windows path of the folder: Wine's drive Z: is the root.
export OMBRIX_LINK_CASES="Z:${work//\//\\}"
export WINEDEBUG=${WINEDEBUG:--all}
"$@"
status=0
for name in patch.xp3 ver; do
    if [ ! -L "$work/$name-link/$name" ]; then
        echo "links: $name-link/$name is no longer a link" >&2
        status=1
    fi
    if [ "$(cat "$work/outside/$name")" != "$(printf 'outside %s\r\n' "$name")" ]; then
        echo "links: the file $name points to was changed" >&2
        status=1
    fi
done
exit $status
