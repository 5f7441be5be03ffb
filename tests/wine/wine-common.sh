# Sourced by both lanes' start-up scripts (tests/wine/wine-env.sh for the
# x86_64 Wine, tests/i686/i686-wine.sh for the emulated 32-bit one): the
# virtual display, the settings every test prefix gets, and the cache of a
# prefix booted once with them.

# start_display STATE_DIR: a virtual display of its own for STATE_DIR; prints
# its name (":N"). Xvfb picks a free number itself and says it once it accepts
# connections, so lanes and groups started side by side never take the same
# one. Its process id goes to STATE_DIR/xvfb.pid, for stop_display.
start_display() {
    local state=$1 fifo n
    fifo=$(mktemp -u "$state/.display.XXXXXX")
    mkfifo "$fifo"
    # Detached, and outliving the caller; wide enough for windows laid out at
    # 144 pixels per inch (Tavrel is 1700 wide there): the system shrinks a new
    # window that is wider than the screen.
    setsid Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp \
        3>"$fifo" </dev/null >/dev/null 2>&1 &
    echo $! >"$state/xvfb.pid"
    # Ends with the number, or with nothing if Xvfb dies first.
    read -r n <"$fifo" || true
    rm -f "$fifo"
    [ -n "$n" ] || { echo "Xvfb did not start" >&2; return 1; }
    echo ":$n"
}

stop_display() {
    local state=$1
    if [ -f "$state/xvfb.pid" ]; then
        kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true
        rm -f "$state/xvfb.pid"
    fi
}

# The registry settings of every test prefix, in one file for one regedit run.
write_prefix_settings() { # FILE
    printf '%s\r\n' 'REGEDIT4' '' \
        '; Without a window manager, windows take seconds to close unless unmanaged.' \
        '[HKEY_CURRENT_USER\Software\Wine\X11 Driver]' '"Managed"="N"' '' \
        '; The default UI font has no CJK glyphs.' \
        '[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]' '"Tahoma"="Noto Sans CJK JP"' '' \
        '; A crash ends the program at once instead of waiting in the debugger.' \
        '[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\AeDebug]' \
        '"Debugger"="false"' '' >"$1"
}

# prefix_from_cache CACHE_DIR KEY PREFIX MAKE...: puts a fresh copy of the
# prefix that MAKE... made (booted, set up, its wineserver ended so that the
# registry is on disk) at PREFIX. MAKE runs only when CACHE_DIR holds no prefix
# made for KEY (the Wine's version and everything the scripts put in); it gets
# the folder to make the prefix in as its last argument. Starts side by side
# wait for one another, so the prefix is made once.
prefix_from_cache() {
    local cache=$1 key=$2 prefix=$3
    shift 3
    mkdir -p "$cache"
    (
        flock 9
        if [ "$(cat "$cache/key" 2>/dev/null)" != "$key" ]; then
            rm -rf "$cache/prefix" "$cache/key"
            "$@" "$cache/prefix" || exit 1
            echo "$key" >"$cache/key"
        fi
        rm -rf "$prefix"
        copy_prefix "$cache/prefix" "$prefix"
    ) 9>"$cache/lock"
}

# copy_prefix FROM TO: a prefix of its own at TO that shares FROM's program
# images and code-page tables on disk. A prefix is some 700 MB, nearly all of
# it the DLLs Wine copies into system32, and each lane makes two of them: as
# copies, the suites' prefixes alone would take some 4 GB more of a disk that
# CI shares. Wine only maps those files; what a prefix writes (its registry,
# .ini files, its tests' game folders) is copied or new, so no test writes
# through to the cache. A full copy where links cannot be made.
copy_prefix() {
    local from=$1 to=$2 file
    if ! cp -a --link "$from" "$to" 2>/dev/null; then
        rm -rf "$to"
        cp -a "$from" "$to"
        return
    fi
    (cd "$from" && find . -type f ! \( -iname '*.dll' -o -iname '*.exe' -o -iname '*.drv' \
        -o -iname '*.sys' -o -iname '*.ocx' -o -iname '*.cpl' -o -iname '*.acm' -o -iname '*.tlb' \
        -o -iname '*.ax' -o -iname '*.ds' -o -iname '*.msstyles' -o -iname '*.nls' \) -print0) |
        while IFS= read -r -d '' file; do
            cp -a --remove-destination "$from/$file" "$to/$file"
        done
}
