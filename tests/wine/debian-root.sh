# Sourced by the lanes whose Wine lives in a Debian root of its own instead of
# on the host: tests/i686/i686-wine.sh (Debian 12's 32-bit Wine, its i386
# programs run through qemu-i386) and tests/wine10/wine10.sh (Debian 13's
# Wine 10, amd64, native). Everything the two share: the root unpacked by the
# host's tools from the mirror this machine's apt uses, a private
# user+mount+pid namespace to run it in, the cache under build/ with its
# marker, and the start, run and stop of a group's prefix. Nothing outside the
# project's build/ changes on the host: no apt source, no global binfmt entry,
# no package.
#
# The lane sets, before calling root_lane_main "$@":
#   lane           its name in messages ("i686-wine")
#   cache          the folder of its cached root (build/...)
#   arch, suite    the root's Debian architecture and release
#   root_packages  what the root holds besides Debian's minimal base
#   wine_loader, wine_server   the Wine programs inside the root
#   prefix_cache   its folder in build/wine-prefix-cache
#   lane_script    the lane's script (tests/wine/wine-run.sh runs programs
#                  through its run command)
#   setup_estimate what set-up takes, for the message that starts it
# and may set or define:
#   binfmt_interpreter  an emulator registered as the i386 ELF handler of the
#                       namespace's own binfmt_misc (Linux >= 6.7)
#   lane_recipe         prints what besides the packages makes the root: a
#                       change to it makes set-up start over
#   lane_fetch          runs before the root is made (MIRROR SIGNED_BY)
#   lane_finish         runs once the packages are in
#   lane_session        starts the session's first programs in a started root
#
# Commands (root_lane_main):
#   setup                   makes the cache once: a complete cache is marked
#                           and reused; an unmarked one (an interrupted set-up)
#                           is redone from scratch
#   start STATE_DIR         the namespace, a virtual display of its own, a fresh
#                           prefix STATE_DIR/prefix (a copy of one booted once,
#                           in build/wine-prefix-cache/LANE) and a persistent
#                           wineserver; runs setup first if needed
#   run STATE_DIR PROGRAM [ARGS...]
#                           wine PROGRAM in the caller's working folder; exits
#                           with the program's code (tests/wine/wine-run.sh puts
#                           the time limits around it)
#   shell STATE_DIR COMMAND...   COMMAND inside the root of the started namespace
#   stop STATE_DIR          ends the namespace (and everything in it) and the
#                           display
#
# Only the project's folder is visible to Wine in the root: programs and
# working folders must lie inside it.

# shellcheck source=wine-common.sh
. "$(dirname "${BASH_SOURCE[0]}")/wine-common.sh"

die() { echo "$lane: $*" >&2; exit 1; }

# ---- The mirror -----------------------------------------------------------------

# "URI SIGNED-BY" of the first deb source of this machine's own release (its
# VERSION_CODENAME) in its apt sources, one-line or deb822 (SIGNED-BY may be
# empty). The root of another release is made from the same mirror.
apt_mirror() {
    local files=() host_suite
    host_suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
    [ -f /etc/apt/sources.list ] && files+=(/etc/apt/sources.list)
    for f in /etc/apt/sources.list.d/*.list; do [ -f "$f" ] && files+=("$f"); done
    if [ ${#files[@]} -gt 0 ]; then
        awk -v suite="$host_suite" '$1 == "deb" {
                signed = ""; i = 2
                if ($2 ~ /^\[/) {
                    for (; i <= NF; i++) {
                        if ($i ~ /signed-by=/) { signed = $i; sub(/.*signed-by=/, "", signed); sub(/\]$/, "", signed) }
                        if ($i ~ /\]$/) { i++; break }
                    }
                }
                if ($(i + 1) == suite) { print $i, signed; exit }
            }' "${files[@]}"
    fi | head -n1 | grep . && return
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        # deb822: paragraphs split by empty lines; comment lines are not fields.
        awk -v suite="$host_suite" 'function flush() {
                 if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " suite " ") && uris != "" && enabled != "no") {
                     split(uris, u, " "); print u[1], signed; found = 1; exit
                 }
                 types = suites = uris = signed = enabled = ""
             }
             /^[ \t]*#/ { next }
             /^[ \t]*$/ { flush(); next }
             { key = tolower($1); sub(/:$/, "", key); value = $0; sub(/^[^:]*:[ \t]*/, "", value) }
             key == "types" { types = value } key == "suites" { suites = value }
             key == "uris" { uris = value } key == "signed-by" { signed = value }
             key == "enabled" { enabled = tolower(value) }
             END { if (!found) flush() }' "$f"
    done | head -n1 | grep .
}

# ---- The namespace --------------------------------------------------------------

# in_namespace COMMAND...: COMMAND as root of a new user+mount+pid namespace
# (ids 0-65535 mapped to themselves); with binfmt_interpreter set, its own
# binfmt_misc runs i386 ELF files with it (the F flag opens the emulator at
# registration, so the root needs no copy of it). With NS_PIDFILE set, the
# namespace's first process id (as the host sees it) goes there.
in_namespace() {
    local sync pid
    sync=$(mktemp -u "$cache/.sync.XXXXXX")
    mkfifo "$sync"
    unshare --user --mount --propagation private --pid --fork --kill-child -- bash -c '
        read -r _ <"$1"; rm -f "$1"
        if [ -n "$2" ]; then
            mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
            printf "%s" ":qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:$2:F" \
                >/proc/sys/fs/binfmt_misc/register
        fi
        shift 2; exec "$@"' in_namespace "$sync" "${binfmt_interpreter:-}" "$@" &
    pid=$!
    [ -z "${NS_PIDFILE:-}" ] || echo "$pid" >"$NS_PIDFILE"
    # The maps can be written once unshare has made the namespace.
    while [ "$(readlink "/proc/$pid/ns/user")" = "$(readlink /proc/self/ns/user)" ]; do sleep 0.01; done
    echo '0 0 65536' >"/proc/$pid/uid_map"
    echo '0 0 65536' >"/proc/$pid/gid_map"
    echo go >"$sync"
    wait "$pid"
}

# The mounts a Wine run needs inside the root ($1, the project $2, the cache
# $3): devices, the namespace's own /proc, the host's X sockets (Xvfb runs on
# the host; before any has run the folder may not exist), the project's folder
# at its own path, and the compiled locale at a fixed place: reached through the
# project's folder it is lost where the cache is a link to elsewhere, and then
# every file name outside ASCII fails.
mount_script='mount --rbind /dev "$1/dev"; mount -t proc proc "$1/proc"
    mkdir -p "$1/tmp/.X11-unix" "$1$2"
    if [ -d /tmp/.X11-unix ]; then mount --bind /tmp/.X11-unix "$1/tmp/.X11-unix"; fi
    mount --bind "$2" "$1$2"
    if [ -d "$3/locale" ]; then
        mkdir -p "$1/run/wine-locale"
        mount --bind "$3/locale" "$1/run/wine-locale"
    fi'

# in_root COMMAND...: COMMAND in the root, in a namespace of its own.
in_root() {
    in_namespace bash -c "$mount_script"'; r=$1; shift 3; exec chroot "$r" "$@"' \
        in_root "$root" "$project" "$cache" "$@"
}

# ---- setup ----------------------------------------------------------------------

# unpack_root MIRROR SIGNED_BY: the root, made without running any of its
# programs but the few install steps below. debootstrap's first stage fetches
# and unpacks the base system; the host's apt, with a private state and the
# root's architecture, fetches root_packages and everything they depend on,
# checked against the archive's key as the host's own apt does; each package
# is unpacked into the root. Under emulation, installing them from inside the
# root took 11 minutes beside the builds and 73 at a load near 24: dpkg, apt
# and every package's decompression ran emulated.
unpack_root() {
    local mirror=$1 signed=$2 a=$cache/apt options deb
    debootstrap --foreign --arch="$arch" --variant=minbase "$suite" "$root" "$mirror" >>"$cache/setup.log"
    options=(-o APT::Architecture="$arch" -o APT::Architectures::="$arch"
        -o Dir::Etc::SourceList="$a/sources.list" -o Dir::Etc::SourceParts="$a/none"
        -o Dir::Etc::Preferences=/dev/null -o Dir::Etc::PreferencesParts="$a/none"
        -o Dir::State::Lists="$a/lists" -o Dir::Cache="$a/cache" -o Dir::Cache::archives="$a/archives"
        -o Dir::State::status=/dev/null -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
    mkdir -p "$a/none" "$a/lists/partial" "$a/archives/partial"
    echo "deb ${signed:+[signed-by=$signed] }$mirror $suite main" >"$a/sources.list"
    apt-get "${options[@]}" update -qq
    apt-get "${options[@]}" install -qq -y --download-only --no-install-recommends \
        "${root_packages[@]}" >>"$cache/setup.log"
    # The base system's packages first, then the rest: where both hold a file,
    # the fetched one is the newer. The root's /bin, /lib and /sbin are links
    # into /usr, which a package's own folders of those names must not replace.
    for deb in "$root"/var/cache/apt/archives/*.deb "$a"/archives/*.deb; do
        dpkg-deb --fsys-tarfile "$deb" | tar -C "$root" --keep-directory-symlink -xf - ||
            die "could not unpack $deb"
    done
    echo "$lane: unpacked $(ls "$root"/var/cache/apt/archives/*.deb "$a"/archives/*.deb | wc -l) packages" >&2
    rm -rf "$root/debootstrap" "$root"/var/cache/apt/archives/*.deb
}

# What the packages' install steps would have done that Wine and the lanes'
# scripts need, as those steps do it by default: the system's users and name
# lookup, the UTC time zone, fontconfig's default hinting, the folders the
# lanes write to, the dynamic linker's cache (the host's ldconfig reads the
# root's own configuration and writes the cache format both share), and
# libwine's own install step (it derives Wine's zlib1.dll from the MinGW zlib),
# run in the root.
configure_root() {
    # debootstrap's first stage leaves /proc as a link to the host's: the
    # namespace mounts its own there.
    rm -f "$root/proc"
    mkdir -p "$root/proc" "$root/usr/local/lib" "$root/usr/local/src"
    cp "$root/usr/share/base-passwd/passwd.master" "$root/etc/passwd"
    cp "$root/usr/share/base-passwd/group.master" "$root/etc/group"
    cp "$root/usr/share/libc-bin/nsswitch.conf" "$root/etc/nsswitch.conf"
    if [ -e "$root/usr/share/zoneinfo/Etc/UTC" ]; then
        ln -sfn /usr/share/zoneinfo/Etc/UTC "$root/etc/localtime"
        echo Etc/UTC >"$root/etc/timezone"
    fi
    # fontconfig-config's defaults: slight hinting, and no bitmap fonts (from
    # Debian 13 on, except the colour emoji).
    local avail=/usr/share/fontconfig/conf.avail bitmaps=70-no-bitmaps.conf conf
    [ -e "$root$avail/70-no-bitmaps-except-emoji.conf" ] && bitmaps=70-no-bitmaps-except-emoji.conf
    for conf in 10-hinting-slight.conf "$bitmaps"; do
        ln -sfn "$avail/$conf" "$root/etc/fonts/conf.d/$conf"
    done
    ldconfig -r "$root"
    local libwine
    libwine=$(ls "$cache"/apt/archives/libwine_*.deb 2>/dev/null | head -n1)
    [ -n "$libwine" ] || die "libwine's package was not fetched"
    dpkg-deb --ctrl-tarfile "$libwine" | tar -xO ./postinst >"$root/tmp/libwine.postinst"
    in_root sh /tmp/libwine.postinst configure
    rm -rf "$root/tmp/libwine.postinst" "$cache/apt"
}

build_locale() {
    # Compiled by the host's localedef: its locale files are read by the
    # root's C library too.
    mkdir -p "$cache/locale"
    localedef -i ja_JP -f UTF-8 "$cache/locale/ja_JP.UTF-8" 2>/dev/null || true
    [ -d "$cache/locale/ja_JP.UTF-8" ] || die "localedef failed"
}

timed() {
    local start=$SECONDS
    "$@"
    echo "$lane: $1 took $((SECONDS - start)) s" >&2
}

# The recipe of the cache: a change to any of it makes set-up start over.
recipe() {
    { if declare -F lane_recipe >/dev/null; then lane_recipe; fi
      echo "${root_packages[*]}"; echo v2; } | sha256sum | cut -d' ' -f1
}

# Starts side by side (one per group of tests) wait for one set-up.
setup() {
    mkdir -p "$project/build"
    (
        flock 9
        setup_unlocked
    ) 9>"$project/build/.$lane.lock"
}

setup_unlocked() {
    local want mirror signed
    want=$(recipe)
    if [ -f "$marker" ] && [ "$(cat "$marker")" = "$want" ]; then
        return
    fi
    [ "$(uname -m)" = x86_64 ] || die "needs an x86_64 host"
    for tool in debootstrap unshare nsenter dpkg-deb tar ldconfig apt-get localedef Xvfb; do
        command -v "$tool" >/dev/null || die "$tool is missing: run scripts/setup.sh"
    done
    read -r mirror signed < <(apt_mirror) || die "no deb source of this machine's release in its apt sources"
    echo "$lane: setting up $cache from $mirror ($setup_estimate)" >&2
    local start=$SECONDS
    # Whatever an earlier, unfinished set-up left is not trusted.
    rm -rf "$cache"
    mkdir -p "$cache"
    if declare -F lane_fetch >/dev/null; then timed lane_fetch "$mirror" "$signed"; fi
    timed unpack_root "$mirror" "$signed"
    timed configure_root
    if declare -F lane_finish >/dev/null; then timed lane_finish; fi
    timed build_locale
    echo "$want" >"$marker"
    echo "$lane: set up in $((SECONDS - start)) s, $(du -sh "$cache" | cut -f1)" >&2
}

# ---- start, run, stop -----------------------------------------------------------

state_of() { mkdir -p "$1" && cd "$1" && pwd; }

holder_of() { # STATE_DIR: the id of the namespace's pid 1, if it lives
    local pid
    [ -f "$1/holder.pid" ] || return 1
    pid=$(cat "$1/holder.pid")
    [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 1
    echo "$pid"
}

# enter STATE_DIR COMMAND...: COMMAND in the root of the started namespace.
enter() {
    local state=$1 holder
    shift
    holder=$(holder_of "$state") || die "not started: run ${0##*/} start $state"
    nsenter -t "$holder" -U -m -p chroot "$root" "$@"
}

# in_wine STATE_DIR COMMAND...: COMMAND with the Wine environment, in the root.
in_wine() {
    local state=$1
    shift
    enter "$state" bash -c '. "$1"; shift; exec env LC_ALL="$WINE_LOCALE" "$@"' in_wine "$state/env" "$@"
}

# make_prefix STATE_DIR FOLDER: a new prefix booted in FOLDER with the test
# settings, inside the namespace started for STATE_DIR, its wineserver ended so
# that everything is on disk.
make_prefix() {
    local state=$1 prefix=$2
    in_wine "$state" env WINEPREFIX="$prefix" timeout 600 "$wine_loader" wineboot -i \
        </dev/null >"$state/wineboot.log" 2>&1 ||
        { cat "$state/wineboot.log" >&2; return 1; }
    in_wine "$state" env WINEPREFIX="$prefix" "$wine_loader" regedit /S \
        "Z:${state//\//\\}\\settings.reg" </dev/null >/dev/null 2>&1
    in_wine "$state" env WINEPREFIX="$prefix" "$wine_server" -w \
        </dev/null >/dev/null 2>&1 || true
    [ -f "$prefix/system.reg" ]
}

start() {
    local state display start=$SECONDS
    state=$(state_of "$1")
    case $state/ in "$project"/*) ;; *) die "$state is not inside $project" ;; esac
    setup
    stop "$state"
    rm -rf "$state/prefix"

    display=$(start_display "$state") || die "Xvfb did not start"

    # WINE_ROOT_LANE tells tests/wine/wine-run.sh to run programs through this
    # script.
    cat >"$state/env" <<ENV
export WINE_ROOT_LANE='$lane_script'
export WINEPREFIX='$state/prefix'
export WINELOADER='$wine_loader'
export WINESERVER='$wine_server'
export WINEDEBUG=-all
export WINEDLLOVERRIDES='mscoree,mshtml='
export LOCPATH=/run/wine-locale
export WINE_LOCALE=ja_JP.UTF-8
export DISPLAY='$display'
ENV

    # The namespace lives as long as its first process, a sleep, holds it: its
    # pid 1, whose end ends everything in it.
    rm -f "$state/ready"
    NS_PIDFILE=$state/unshare.pid setsid bash -c "$(declare -f in_namespace)
        cache='$cache' binfmt_interpreter='${binfmt_interpreter:-}'
        in_namespace bash -c '$mount_script; touch \"\$4/ready\"; exec sleep infinity' x '$root' '$project' '$cache' '$state'" \
        </dev/null >/dev/null 2>&1 &
    for _ in $(seq 600); do
        [ -e "$state/ready" ] && break
        sleep 0.05
    done
    [ -e "$state/ready" ] || die "the namespace did not start"
    pgrep -P "$(cat "$state/unshare.pid")" >"$state/holder.pid" || die "no namespace holder"

    # A fresh copy of a prefix booted once with the test settings.
    write_prefix_settings "$state/settings.reg"
    local key
    key="$(cat "$marker") $(stat -c %Y "$marker") $(sha256sum <"$state/settings.reg" | cut -d' ' -f1) v2"
    prefix_from_cache "$project/build/wine-prefix-cache/$prefix_cache" "$key" "$state/prefix" \
        make_prefix "$state" || die "the prefix could not be made"
    # The session's first programs (services, the desktop) outlive the program
    # that starts them and hold its output open: started here, detached, so that
    # ctest sees each test's output end with its program.
    in_wine "$state" sh -c '$WINESERVER -p; ($WINELOADER explorer.exe /desktop &); $WINELOADER cmd /c exit' \
        </dev/null >/dev/null 2>&1 || true
    command -v xdotool >/dev/null && DISPLAY="$display" xdotool mousemove 0 0 2>/dev/null || true
    echo "$lane: prefix $state/prefix, display $display, started in $((SECONDS - start)) s"
}

run() {
    local state=$1
    shift
    [ $# -gt 0 ] || die "run: no program"
    [ -f "$state/env" ] || die "no Wine environment in $state (run ${0##*/} start first)"
    case $PWD/ in "$project"/*) ;; *) die "the working folder $PWD is not inside $project" ;; esac
    enter "$state" bash -c '. "$1"; cd "$2"; shift 2
        exec env LC_ALL="$WINE_LOCALE" "$WINELOADER" "$@"' run "$state/env" "$PWD" "$@"
}

stop() {
    local state=$1 holder
    # Killing the namespace's pid 1 ends every process in it.
    if holder=$(holder_of "$state"); then
        kill -9 "$holder" 2>/dev/null || true
    fi
    stop_display "$state"
    rm -f "$state/holder.pid" "$state/unshare.pid" "$state/ready"
}

root_lane_main() {
    root=$cache/rootfs
    marker=$cache/complete
    local action=${1:-} state
    [ $# -gt 0 ] && shift
    case $action in
    setup) setup ;;
    start) start "${1:?usage: ${0##*/} start STATE_DIR}" ;;
    run)
        # WINE_STATE, when set, names the state folder instead: a test's
        # group picks its own prefix through it (cmake/WineTest.cmake).
        state=$(state_of "${WINE_STATE:-${1:?usage: ${0##*/} run STATE_DIR PROGRAM [ARGS...]}}")
        shift
        run "$state" "$@"
        ;;
    shell)
        state=$(state_of "${1:?usage: ${0##*/} shell STATE_DIR COMMAND...}")
        shift
        enter "$state" "$@"
        ;;
    stop) stop "$(state_of "${1:?usage: ${0##*/} stop STATE_DIR}")" ;;
    *) echo "usage: ${0##*/} setup | start|run|shell|stop STATE_DIR ..." >&2; exit 2 ;;
    esac
}
