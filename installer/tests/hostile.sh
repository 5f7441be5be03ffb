#!/usr/bin/env bash
# hostile.sh WORKDIR RUNNER...
# Game folders where the installer's own names, or the game's files, are Unix
# symbolic links to a folder outside (which Windows programs under Wine cannot
# make themselves), one pair per case: one for /S, one for /S /restore. Then the
# test program (RUNNER..., through the emulator) with OMBRIX_HOSTILE naming
# WORKDIR; it adds the folders whose journal or manifest is forged, runs the
# installer in each and compares the outside folder. Then, from outside, that
# every link is still a link and the outside files hold their bytes.
set -euo pipefail
work=$1
shift
rm -rf "$work"
outside=$work/outside
mkdir -p "$outside/folder" "$work/outside-empty"
printf 'outside a\r\n' >"$outside/a.txt"
printf 'outside ver\r\n' >"$outside/ver"
printf 'outside archive\r\n' >"$outside/patch"
# A backup that looks like an installation's: its manifest keeps "ver".
printf 'Ombrix backup manifest 1\r\npatch\t1.0\toutside\r\nkept\tver\r\nend\r\n' \
    >"$outside/备份清单.txt"
printf 'outside in a folder\r\n' >"$outside/folder/b.txt"
snapshot() { (cd "$work" && find outside outside-empty -printf '%y %p\n' -type f -exec sha256sum {} + | sort); }
before=$(snapshot)

game() { # CASE MODE: a game folder with its markers
    local folder=$work/$1-$2
    mkdir -p "$folder"
    printf 'MZ the game' >"$folder/brevanto.exe"
    printf 'Sarneth\r\nKelvara\r\n1.0\r\n' >"$folder/ver"
    echo "$folder"
}
links=()
for mode in install restore; do
    f=$(game run-folder-link $mode)
    ln -s "$outside/folder" "$f/ombrix-install.files"
    links+=("$f/ombrix-install.files")

    f=$(game link-in-run-folder $mode)
    mkdir "$f/ombrix-install.files"
    ln -s "$outside/a.txt" "$f/ombrix-install.files/ver.old"
    links+=("$f/ombrix-install.files/ver.old")

    f=$(game journal-link $mode)
    ln -s "$outside/a.txt" "$f/ombrix-install.journal"
    links+=("$f/ombrix-install.journal")

    f=$(game backup-folder-link $mode)
    ln -s "$outside" "$f/汉化补丁备份"
    links+=("$f/汉化补丁备份")

    f=$(game empty-backup-folder-link $mode)
    ln -s "$work/outside-empty" "$f/汉化补丁备份"
    links+=("$f/汉化补丁备份")

    f=$(game kept-file-link $mode)
    mkdir "$f/汉化补丁备份"
    printf 'Ombrix backup manifest 1\r\npatch\t1.0\tt\r\nkept\tver\r\nend\r\n' >"$f/汉化补丁备份/备份清单.txt"
    ln -s "$outside/ver" "$f/汉化补丁备份/ver"
    links+=("$f/汉化补丁备份/ver")

    f=$(game ver-link $mode)
    rm "$f/ver"
    ln -s "$outside/ver" "$f/ver"
    links+=("$f/ver")

    f=$(game archive-link $mode)
    ln -s "$outside/patch" "$f/patch.xp3"
    links+=("$f/patch.xp3")
done

# The Windows path of the folder: Wine's drive Z: is the root.
export OMBRIX_HOSTILE="Z:${work//\//\\}"
export WINEDEBUG=${WINEDEBUG:--all}
status=0
"$@" || status=$?
for link in "${links[@]}"; do
    if [ ! -L "$link" ]; then
        echo "hostile: ${link#"$work"/} is no longer a link" >&2
        status=1
    fi
done
if [ "$(snapshot)" != "$before" ]; then
    echo "hostile: the folder outside changed:" >&2
    diff <(echo "$before") <(snapshot) >&2 || true
    status=1
fi
exit $status
