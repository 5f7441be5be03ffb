#!/usr/bin/env bash
# power-cut.sh BUILD_DIR
#
# Tavrel's Apply cut off by a simulated power cut before each of its file steps,
# and once right after it reported success, on an ext4 file system: the game
# folder lies on an ext4 image mounted with a long commit interval (30 s), the
# test agent (the real file code) pauses before the chosen step, and a copy of
# the image taken then is the disk as a power cut leaves it. The copy is mounted
# (ext4 replays its journal), the next start runs on it, and the script prints
# what the file held after the cut and after that next start. After success
# the file as the cut left it must already hold the new text: the game reads it
# without ever starting Tavrel.
#
# Needs root (loop devices) and a win64 build (BUILD_DIR, e.g. build/win64).
# Not part of ctest: it mounts file systems.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
agent=$build/bin/savetool_kill_agent.exe
state=$build/power-cut
work=$(mktemp -d /tmp/tavrel-power-cut.XXXXXX)
agent_pid=

cleanup() {
    [ -n "$agent_pid" ] && kill "$agent_pid" 2>/dev/null || true
    for d in "$work"/disk-*/; do umount -l "$d" 2>/dev/null || true; done
    umount "$work/after" 2>/dev/null || umount -l "$work/after" 2>/dev/null || true
    "$root/tests/wine/wine-env.sh" stop "$state" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

"$root/tests/wine/wine-env.sh" start "$state" >/dev/null
run() { "$root/tests/wine/wine-run.sh" "$state" "$@"; }
winpath() { local p=${1//\//\\}; echo "Z:$p"; }

data='datapath=$(personalpath)/Kelvara/Sarneth/'
mkdir -p "$work/after"
# The configuration file before Apply and the one Apply makes of it.
for _ in $(seq 2000); do printf 'key=1\r\n'; done >"$work/before.bytes"
{ cat "$work/before.bytes"; printf '%s\r\n' "$data"; } >"$work/after.bytes"

# What a file holds: its former bytes, its new bytes, or neither whole.
text_of() {
    if [ ! -e "$1" ]; then echo missing
    elif cmp -s "$1" "$work/before.bytes"; then echo former
    elif cmp -s "$1" "$work/after.bytes"; then echo new
    else echo TORN; fi
}

printf '%-5s %-24s %-9s %-26s %-9s %s\n' step "cut before" file "names beside it" "next start" "left"
failed=0
for step in $(seq 1 40); do
    # A fresh image each time: a folder the killed agent's server still holds
    # keeps the former one busy for a moment.
    disk=$work/disk-$step
    mkdir "$disk"
    truncate -s 64M "$disk.img"
    mkfs.ext4 -q -F "$disk.img"
    mount -o loop,commit=30 "$disk.img" "$disk"
    mkdir "$disk/game"
    printf 'Sarneth\r\ngame.ini\r\nMy Documents\r\n%s\r\n' "$data" >"$disk/game/Tavrel"
    cp "$work/before.bytes" "$disk/game/game.ini"
    sync -f "$disk/game/game.ini"
    rm -f "$work/step.txt"

    # Started straight, not through a function's subshell, so that the pid is
    # wine-run.sh's, which becomes timeout's: a signal to it reaches the agent
    # itself, which must end before the next step (a paused agent left running
    # would still hold the file's lock, and each fresh image's game folder is the
    # same folder to Wine: volume serial and inode alike).
    "$root/tests/wine/wine-run.sh" "$state" "$agent" "$(winpath "$disk/game/")" documents \
        "$step" none "$(winpath "$work/step.txt")" &
    agent_pid=$!
    # The agent names the step it paused before, or ends after the whole Apply.
    while [ ! -s "$work/step.txt" ] && kill -0 "$agent_pid" 2>/dev/null; do sleep 0.02; done
    cp --sparse=always "$disk.img" "$work/cut.img"
    if [ -s "$work/step.txt" ]; then
        cut_at=$(cat "$work/step.txt")
        kill "$agent_pid" 2>/dev/null || true
    else
        cut_at="(after success)"
    fi
    wait "$agent_pid" 2>/dev/null || true
    agent_pid=
    umount "$disk" 2>/dev/null || umount -l "$disk"
    rm -f "$disk.img"

    mount -o loop "$work/cut.img" "$work/after"
    file=$(text_of "$work/after/game/game.ini")
    beside=$(cd "$work/after/game" && ls | { grep -v -x -e Tavrel -e game.ini || true; } | sed 's/^game\.ini//' | tr '\n' ' ')
    run "$agent" "$(winpath "$work/after/game/")" load || true
    next=$(text_of "$work/after/game/game.ini")
    left=$(cd "$work/after/game" && ls | { grep -v -x -e Tavrel -e game.ini || true; } | tr '\n' ' ')
    umount "$work/after" 2>/dev/null || umount -l "$work/after"
    rm -f "$work/cut.img"
    printf '%-5s %-24s %-9s %-26s %-9s %s\n' "$step" "$cut_at" "$file" "${beside:--}" "$next" "${left:--}"
    case "$next" in former|new) ;; *) failed=1 ;; esac
    [ -n "$left" ] && failed=1
    if [ "$cut_at" = "(after success)" ]; then
        [ "$file" = new ] || failed=1
        [ "$next" = new ] || failed=1
        break
    fi
done
exit "$failed"
