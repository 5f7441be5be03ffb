#!/usr/bin/env bash
# wine-env.sh start|stop STATE_DIR
#
# start: a fresh private Wine prefix in STATE_DIR/prefix, a compiled ja_JP locale
#        (ANSI code page 932, so Japanese file names survive the A-calls), a
#        virtual display (or the user's, with WINE_USE_DISPLAY=1 and $DISPLAY set),
#        a persistent wineserver, and STATE_DIR/env for wine-run.sh to source.
# stop:  ends the wineserver and the virtual display (by PID).
set -euo pipefail
action=$1
state=$(mkdir -p "$2" && cd "$2" && pwd)
wine_dir=/usr/lib/wine
here=$(cd "$(dirname "$0")" && pwd)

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

free_display() {
    local n
    for n in $(seq 90 199); do
        if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
            echo "$n"
            return
        fi
    done
    echo "wine-env: no free X display number" >&2
    exit 1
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
        local n
        n=$(free_display)
        # The virtual display outlives this script; its PID is kept to stop it.
        # Wide enough for windows laid out at 144 pixels per inch: the system
        # shrinks a new window that is wider than the screen.
        setsid Xvfb ":$n" -screen 0 1920x1200x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
        echo $! >"$state/xvfb.pid"
        for _ in $(seq 100); do
            [ -e "/tmp/.X11-unix/X$n" ] && break
            sleep 0.1
        done
        [ -e "/tmp/.X11-unix/X$n" ] || { echo "wine-env: Xvfb did not start" >&2; exit 1; }
        write_env ":$n"
    fi

    local run="$here/wine-run.sh"
    # shellcheck disable=SC1091
    . "$state/env"
    # Detached from our stdout and stderr: a wineserver holding them open makes
    # ctest wait forever for the test's output to close.
    setsid "$WINESERVER" -p </dev/null >/dev/null 2>&1 &
    WINE_TIMEOUT=120 "$run" "$state" wineboot -i </dev/null >/dev/null 2>&1
    # Without a window manager, windows take seconds to close unless unmanaged.
    "$run" "$state" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    # The default UI font has no CJK glyphs.
    "$run" "$state" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Tahoma /d 'Noto Sans CJK JP' /f >/dev/null 2>&1
    command -v xdotool >/dev/null && xdotool mousemove 0 0 2>/dev/null || true
    echo "wine-env: prefix $WINEPREFIX, display $DISPLAY"
}

stop() {
    if [ -f "$state/env" ]; then
        # shellcheck disable=SC1091
        . "$state/env"
        "$WINESERVER" -k 2>/dev/null || true
    fi
    if [ -f "$state/xvfb.pid" ]; then
        kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true
        rm -f "$state/xvfb.pid"
    fi
}

case "$action" in
start) start ;;
stop) stop ;;
*) echo "usage: wine-env.sh start|stop STATE_DIR" >&2; exit 2 ;;
esac
