#!/usr/bin/env bash
# wine-env.sh start|stop STATE_DIR
#
# start: a fresh private Wine prefix in STATE_DIR/prefix (a copy of one booted
#        once per Wine version and settings, kept in build/wine-prefix-cache), a
#        compiled ja_JP locale (ANSI code page 932, so Japanese file names survive
#        the A-calls), a virtual display of its own (or the user's, with
#        WINE_USE_DISPLAY=1 and $DISPLAY set), a persistent wineserver, and
#        STATE_DIR/env for wine-run.sh to source.
# stop:  ends the wineserver and the virtual display (by PID).
set -euo pipefail
action=$1
state=$(mkdir -p "$2" && cd "$2" && pwd)
wine_dir=/usr/lib/wine
here=$(cd "$(dirname "$0")" && pwd)
project=$(cd "$here/../.." && pwd)
# shellcheck source=wine-common.sh
. "$here/wine-common.sh"

write_env() {
    cat >"$state/env" <<ENV
export WINEPREFIX='$state/prefix'
export WINELOADER='$wine_dir/wine64'
export WINESERVER='$wine_dir/wineserver64'
export WINEDEBUG=-all
export WINEDLLOVERRIDES='mscoree,mshtml='
export WINE_LOCPATH='$state/locale'
export WINE_LOCALE=ja_JP.UTF-8
export DISPLAY='$1'
ENV
}

# make_prefix FOLDER: a new prefix booted in FOLDER with the test settings, its
# wineserver ended so that everything is on disk.
make_prefix() {
    local prefix=$1
    local in_prefix=(env WINEPREFIX="$prefix" LOCPATH="$WINE_LOCPATH" LC_ALL="$WINE_LOCALE")
    # The group's whole start, this first boot included, took 19 s on two idle
    # cores and 28 to 29 s at a load near 22; tests there took up to twelve
    # times their quiet time. 600 s fails only a boot that hangs.
    "${in_prefix[@]}" timeout 600 "$WINELOADER" wineboot -i </dev/null >/dev/null 2>&1
    "${in_prefix[@]}" "$WINELOADER" regedit /S "Z:${state//\//\\}\\settings.reg" \
        </dev/null >/dev/null 2>&1
    "${in_prefix[@]}" "$WINESERVER" -w
    [ -f "$prefix/system.reg" ]
}

start() {
    stop 2>/dev/null || true
    rm -rf "$state/prefix"
    if [ ! -d "$state/locale/ja_JP.UTF-8" ]; then
        mkdir -p "$state/locale"
        localedef -i ja_JP -f UTF-8 "$state/locale/ja_JP.UTF-8" 2>/dev/null || true
        [ -d "$state/locale/ja_JP.UTF-8" ] || { echo "wine-env: localedef failed" >&2; exit 1; }
    fi

    if [ "${WINE_USE_DISPLAY:-0}" = 1 ] && [ -n "${DISPLAY:-}" ]; then
        write_env "$DISPLAY"
    else
        local display
        display=$(start_display "$state") || { echo "wine-env: Xvfb did not start" >&2; exit 1; }
        write_env "$display"
    fi

    # shellcheck disable=SC1091
    . "$state/env"
    write_prefix_settings "$state/settings.reg"
    local key
    key="$("$WINELOADER" --version) $(sha256sum <"$state/settings.reg" | cut -d' ' -f1) v1"
    prefix_from_cache "$project/build/wine-prefix-cache/win64" "$key" "$WINEPREFIX" make_prefix ||
        { echo "wine-env: the prefix could not be made" >&2; exit 1; }
    # Detached from our stdout and stderr: a wineserver holding them open makes
    # ctest wait forever for the test's output to close.
    setsid "$WINESERVER" -p </dev/null >/dev/null 2>&1 &
    # The session's first programs (services, devices) outlive the program that
    # starts them and hold its output open: started here, on nothing that a
    # test's output goes to.
    WINE_TIMEOUT=120 "$here/wine-run.sh" "$state" wineboot </dev/null >/dev/null 2>&1
    command -v xdotool >/dev/null && xdotool mousemove 0 0 2>/dev/null || true
    echo "wine-env: prefix $WINEPREFIX, display $DISPLAY"
}

stop() {
    if [ -f "$state/env" ]; then
        # shellcheck disable=SC1091
        . "$state/env"
        "$WINESERVER" -k 2>/dev/null || true
    fi
    stop_display "$state"
}

case "$action" in
start) start ;;
stop) stop ;;
*) echo "usage: wine-env.sh start|stop STATE_DIR" >&2; exit 2 ;;
esac
