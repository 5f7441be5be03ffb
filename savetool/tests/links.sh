#!/usr/bin/env bash
# links.sh WORKDIR RUNNER...
# Hostile game folders for Tavrel, whose links Windows programs under Wine cannot
# make: an outside folder with a file and a folder in it, then the test program
# (RUNNER..., through the emulator) with TAVREL_LINK_CASES naming WORKDIR. While
# it runs, each request it leaves as WORKDIR/requests/N.link (two lines: the
# link's Windows path and its target's, both under Z:) becomes a Unix symbolic
# link, and the request N.made. Afterwards, from outside Wine: every link made
# is still that link, and the outside folder holds exactly what was written.
set -euo pipefail
work=$1
shift
rm -rf "$work"
mkdir -p "$work/outside/folder" "$work/player" "$work/requests" "$work/cases"
printf 'outside file\r\n' >"$work/outside/file.txt"
printf 'a file in a folder outside\r\n' >"$work/outside/folder/inner.txt"
: >"$work/links-made"

# Names, kinds and bytes of everything in the outside folder.
outside() {
    (cd "$work/outside" && find . -printf '%y %p\n' | sort &&
        find . -type f -exec sha256sum {} + | sort -k2)
}
before=$(outside)

unix_path() { # a Windows path under Z:
    local path=${1%$'\r'}
    path=${path#Z:}
    printf '%s' "${path//\\//}"
}

serve() {
    local request link target
    while :; do
        for request in "$work"/requests/*.link; do
            [ -e "$request" ] || continue
            { IFS= read -r link && IFS= read -r target; } <"$request"
            link=$(unix_path "$link")
            target=$(unix_path "$target")
            ln -s "$target" "$link"
            printf '%s\t%s\n' "$link" "$target" >>"$work/links-made"
            mv "$request" "${request%.link}.made"
        done
        sleep 0.02
    done
}
serve &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT

# The Windows path of the folder: Wine's drive Z: is the root.
export TAVREL_LINK_CASES="Z:${work//\//\\}"
export WINEDEBUG=${WINEDEBUG:--all}
status=0
"$@" || status=$?

while IFS=$'\t' read -r link target; do
    if [ ! -L "$link" ] || [ "$(readlink "$link")" != "$target" ]; then
        echo "links: ${link#"$work"/} is no longer a link to ${target#"$work"/}" >&2
        status=1
    fi
done <"$work/links-made"
if [ "$(outside)" != "$before" ]; then
    echo "links: the outside folder changed:" >&2
    diff <(echo "$before") <(outside) >&2 || true
    status=1
fi
exit $status
