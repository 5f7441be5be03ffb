#!/usr/bin/env bash
# i686-wine.sh: runs the i686 (32-bit) Windows programs under Debian's 32-bit
# Wine on an x86_64 host whose kernel cannot execute 32-bit code. The Wine lives
# in an i386 Debian root file system whose i386 programs run through qemu-i386
# (user-mode emulation), registered as the i386 ELF handler in a binfmt_misc of
# a private user namespace (Linux >= 6.7). Nothing outside the project's build/
# changes on the host: no apt source, no global binfmt entry, no package.
#
#   i686-wine.sh setup
#       Makes the cache build/i686-wine/ (the i386 root with Wine, qemu-i386,
#       the trap number shim, a ja_JP.UTF-8 locale) from Debian's packages, from
#       the mirror this machine's apt uses. Done once: a complete cache is
#       marked and reused; an unmarked one (an interrupted set-up) is redone.
#   i686-wine.sh start STATE_DIR
#       The namespace, a virtual display of its own, a fresh prefix
#       STATE_DIR/prefix (code page 932, a CJK font for Tahoma, unmanaged
#       windows, no crash debugger: a copy of one booted once, kept in
#       build/wine-prefix-cache) and a persistent wineserver. Runs setup first
#       if needed.
#   i686-wine.sh run STATE_DIR PROGRAM [ARGS...]
#       wine PROGRAM in the caller's working folder, under a time limit
#       (WINE_TIMEOUT seconds, default 240); exits with the program's code.
#   i686-wine.sh shell STATE_DIR COMMAND...
#       COMMAND inside the i386 root of the started namespace.
#   i686-wine.sh stop STATE_DIR
#       Ends the namespace (and with it everything in it) and the display.
#
# Only the project's folder is visible to the emulated Wine: programs and
# working folders must lie inside it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
project=$(cd "$here/../.." && pwd)
# shellcheck source=../wine/wine-common.sh
. "$project/tests/wine/wine-common.sh"
cache=$project/build/i686-wine
root=$cache/rootfs
qemu=$cache/qemu-i386
marker=$cache/complete

# What the root holds besides Debian's minimal base: Wine, the X client
# libraries Wine loads at run time, TLS and D-Bus libraries it asks for, the
# CJK fonts, and a compiler for the shim.
root_packages=(wine wine32 libxcomposite1 libxcursor1 libxfixes3 libxi6 libxinerama1
    libxrandr2 libxrender1 libxxf86vm1 libgnutls30 libdbus-1-3 fonts-noto-cjk gcc libc6-dev)

die() { echo "i686-wine: $*" >&2; exit 1; }

# The recipe of the cache: a change to any of it makes setup start over.
recipe() {
    { cat "$here/trapfix.c"; echo "${root_packages[*]}"; echo v1; } | sha256sum | cut -d' ' -f1
}

# ---- The mirror -----------------------------------------------------------------

# "URI SIGNED-BY" of the first deb source of the suite bookworm in this
# machine's apt sources, one-line or deb822 (SIGNED-BY may be empty).
apt_mirror() {
    local files=()
    [ -f /etc/apt/sources.list ] && files+=(/etc/apt/sources.list)
    for f in /etc/apt/sources.list.d/*.list; do [ -f "$f" ] && files+=("$f"); done
    if [ ${#files[@]} -gt 0 ]; then
        awk '$1 == "deb" {
                signed = ""; i = 2
                if ($2 ~ /^\[/) {
                    for (; i <= NF; i++) {
                        if ($i ~ /signed-by=/) { signed = $i; sub(/.*signed-by=/, "", signed); sub(/\]$/, "", signed) }
                        if ($i ~ /\]$/) { i++; break }
                    }
                }
                if ($(i + 1) == "bookworm") { print $i, signed; exit }
            }' "${files[@]}"
    fi | head -n1 | grep . && return
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        # deb822: paragraphs split by empty lines; comment lines are not fields.
        awk 'function flush() {
                 if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ / bookworm / && uris != "" && enabled != "no") {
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
# (ids 0-65535 mapped to themselves) whose own binfmt_misc runs i386 ELF files
# with qemu-i386. The F flag opens the emulator at registration, so the root
# needs no copy of it. With NS_PIDFILE set, the namespace's first process id
# (as the host sees it) goes there.
in_namespace() {
    local sync pid
    sync=$(mktemp -u "$cache/.sync.XXXXXX")
    mkfifo "$sync"
    unshare --user --mount --propagation private --pid --fork --kill-child -- bash -c '
        read -r _ <"$1"; rm -f "$1"
        mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
        printf "%s" ":qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:$2:F" \
            >/proc/sys/fs/binfmt_misc/register
        shift 2; exec "$@"' in_namespace "$sync" "$qemu" "$@" &
    pid=$!
    [ -z "${NS_PIDFILE:-}" ] || echo "$pid" >"$NS_PIDFILE"
    # The maps can be written once unshare has made the namespace.
    while [ "$(readlink "/proc/$pid/ns/user")" = "$(readlink /proc/self/ns/user)" ]; do sleep 0.01; done
    echo '0 0 65536' >"/proc/$pid/uid_map"
    echo '0 0 65536' >"/proc/$pid/gid_map"
    echo go >"$sync"
    wait "$pid"
}

# The mounts a Wine run needs inside the root: devices, the namespace's own
# /proc, the host's X sockets (Xvfb runs on the host), the project's folder at
# its own path, and the compiled locale at a fixed place: reached through the
# project's folder it is lost where build/i686-wine links to a cache elsewhere,
# and then every file name outside ASCII fails.
mount_script='mount --rbind /dev "$1/dev"; mount -t proc proc "$1/proc"
    mkdir -p "$1/tmp/.X11-unix" "$1$2"
    mount --bind /tmp/.X11-unix "$1/tmp/.X11-unix"; mount --bind "$2" "$1$2"
    if [ -d "$2/build/i686-wine/locale" ]; then
        mkdir -p "$1/run/i686-wine-locale"
        mount --bind "$2/build/i686-wine/locale" "$1/run/i686-wine-locale"
    fi'

# in_root COMMAND...: COMMAND in the i386 root, in a namespace of its own.
in_root() {
    in_namespace bash -c "$mount_script"'; r=$1; shift 2; exec chroot "$r" "$@"' \
        in_root "$root" "$project" "$@"
}

# ---- setup ----------------------------------------------------------------------

get_qemu() { # MIRROR SIGNED_BY
    # qemu 10 from bookworm-backports, fetched with a private apt state and
    # unpacked: bookworm's qemu 7.2 walks its page table on every guest mmap,
    # and with Wine's address-space reservations each Wine process then takes
    # minutes to start.
    local a=$cache/apt options
    options=(-o Dir::Etc::SourceList="$a/sources.list" -o Dir::Etc::SourceParts=/nonexistent
        -o Dir::State::Lists="$a/lists" -o Dir::Cache="$a/cache" -o Dir::State::status=/dev/null
        -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
    mkdir -p "$a/lists/partial" "$a/cache/archives/partial"
    if [ -n "$2" ]; then
        echo "deb [signed-by=$2] $1 bookworm-backports main" >"$a/sources.list"
    else
        echo "deb $1 bookworm-backports main" >"$a/sources.list"
    fi
    apt-get "${options[@]}" update -qq
    (cd "$a" && apt-get "${options[@]}" download -qq qemu-user/bookworm-backports)
    dpkg-deb --fsys-tarfile "$a"/qemu-user_*.deb | tar -xO ./usr/bin/qemu-i386 >"$qemu.part"
    chmod 755 "$qemu.part"
    mv "$qemu.part" "$qemu"
    rm -rf "$a"
    "$qemu" --version | head -n1
}

bootstrap() { # MIRROR
    debootstrap --foreign --arch=i386 --variant=minbase bookworm "$root" "$1" >>"$cache/setup.log"
    # The first stage, as the host's root, made the device nodes; the second
    # runs emulated inside the namespace, where mknod fails: container=lxc
    # tells debootstrap not to try.
    in_namespace bash -c 'mount --rbind /dev "$1/dev"; exec env container=lxc chroot "$1" /debootstrap/debootstrap --second-stage' \
        bootstrap "$root" >>"$cache/setup.log"
}

install_packages() {
    in_root apt-get update -qq >>"$cache/setup.log"
    in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${root_packages[@]}" >>"$cache/setup.log"
    in_root apt-get clean
}

build_shim() {
    # qemu reports every CPU exception with trap number -1, and Wine's i386
    # signal handlers tell page faults from other faults by it: preloaded into
    # every process of the root, the shim puts in the number Linux would give.
    mkdir -p "$root/usr/local/src"
    cp "$here/trapfix.c" "$root/usr/local/src/trapfix.c"
    in_root gcc -O2 -fPIC -shared -fno-stack-protector -Wall -Wextra -Werror \
        -o /usr/local/lib/trapfix.so /usr/local/src/trapfix.c -ldl
    echo /usr/local/lib/trapfix.so >"$root/etc/ld.so.preload"
}

build_locale() {
    # Compiled by the host's localedef (the same glibc version as the root's).
    mkdir -p "$cache/locale"
    localedef -i ja_JP -f UTF-8 "$cache/locale/ja_JP.UTF-8" 2>/dev/null || true
    [ -d "$cache/locale/ja_JP.UTF-8" ] || die "localedef failed"
}

timed() {
    local start=$SECONDS
    "$@"
    echo "i686-wine: $1 took $((SECONDS - start)) s" >&2
}

# Starts side by side (one per group of tests) wait for one set-up.
setup() {
    mkdir -p "$project/build"
    (
        flock 9
        setup_unlocked
    ) 9>"$project/build/.i686-wine.lock"
}

setup_unlocked() {
    local want mirror signed
    want=$(recipe)
    if [ -f "$marker" ] && [ "$(cat "$marker")" = "$want" ]; then
        return
    fi
    [ "$(uname -m)" = x86_64 ] || die "needs an x86_64 host"
    for tool in debootstrap unshare nsenter dpkg-deb apt-get localedef Xvfb; do
        command -v "$tool" >/dev/null || die "$tool is missing: run scripts/setup.sh"
    done
    read -r mirror signed < <(apt_mirror) || die "no deb source of bookworm in this machine's apt sources"
    echo "i686-wine: setting up $cache from $mirror (about 7 minutes and 1.2 GB)" >&2
    local start=$SECONDS
    # Whatever an earlier, unfinished set-up left is not trusted.
    rm -rf "$cache"
    mkdir -p "$cache"
    timed get_qemu "$mirror" "$signed"
    timed bootstrap "$mirror"
    timed install_packages
    timed build_shim
    timed build_locale
    echo "$want" >"$marker"
    echo "i686-wine: set up in $((SECONDS - start)) s, $(du -sh "$cache" | cut -f1)" >&2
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
    holder=$(holder_of "$state") || die "not started: run i686-wine.sh start $state"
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
    in_wine "$state" env WINEPREFIX="$prefix" timeout 600 /usr/lib/wine/wine wineboot -i \
        </dev/null >"$state/wineboot.log" 2>&1 ||
        { cat "$state/wineboot.log" >&2; return 1; }
    in_wine "$state" env WINEPREFIX="$prefix" /usr/lib/wine/wine regedit /S \
        "Z:${state//\//\\}\\settings.reg" </dev/null >/dev/null 2>&1
    in_wine "$state" env WINEPREFIX="$prefix" /usr/lib/wine/wineserver32 -w \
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

    cat >"$state/env" <<ENV
export WINEPREFIX='$state/prefix'
export WINELOADER=/usr/lib/wine/wine
export WINESERVER=/usr/lib/wine/wineserver32
export WINEDEBUG=-all
export WINEDLLOVERRIDES='mscoree,mshtml='
export LOCPATH=/run/i686-wine-locale
export WINE_LOCALE=ja_JP.UTF-8
export DISPLAY='$display'
ENV

    # The namespace lives as long as its first process, a sleep, holds it: its
    # pid 1, whose end ends everything in it.
    rm -f "$state/ready"
    NS_PIDFILE=$state/unshare.pid setsid bash -c "$(declare -f in_namespace); cache='$cache' qemu='$qemu'
        in_namespace bash -c '$mount_script; touch \"\$3/ready\"; exec sleep infinity' x '$root' '$project' '$state'" \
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
    prefix_from_cache "$project/build/wine-prefix-cache/i686" "$key" "$state/prefix" \
        make_prefix "$state" || die "the prefix could not be made"
    # The session's first programs (services, the desktop) outlive the program
    # that starts them and hold its output open: started here, detached, so that
    # ctest sees each test's output end with its program.
    in_wine "$state" sh -c '$WINESERVER -p; ($WINELOADER explorer.exe /desktop &); $WINELOADER cmd /c exit' \
        </dev/null >/dev/null 2>&1 || true
    command -v xdotool >/dev/null && DISPLAY="$display" xdotool mousemove 0 0 2>/dev/null || true
    echo "i686-wine: prefix $state/prefix, display $display, started in $((SECONDS - start)) s"
}

run() {
    local state=$1
    shift
    [ $# -gt 0 ] || die "run: no program"
    [ -f "$state/env" ] || die "no Wine environment in $state (run i686-wine.sh start first)"
    case $PWD/ in "$project"/*) ;; *) die "the working folder $PWD is not inside $project" ;; esac
    # The limit is kept inside the namespace, where it can end the program.
    enter "$state" bash -c '. "$1"; cd "$2"; shift 2
        exec env LC_ALL="$WINE_LOCALE" timeout --kill-after=5 "${WINE_TIMEOUT:-240}" "$WINELOADER" "$@"' \
        run "$state/env" "$PWD" "$@"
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

action=${1:-}
[ $# -gt 0 ] && shift
case $action in
setup) setup ;;
start) start "${1:?usage: i686-wine.sh start STATE_DIR}" ;;
run)
    # WINE_STATE, when set, names the state folder instead: a test's group
    # picks its own prefix through it (cmake/WineTest.cmake).
    state=$(state_of "${WINE_STATE:-${1:?usage: i686-wine.sh run STATE_DIR PROGRAM [ARGS...]}}")
    shift
    run "$state" "$@"
    ;;
shell)
    state=$(state_of "${1:?usage: i686-wine.sh shell STATE_DIR COMMAND...}")
    shift
    enter "$state" "$@"
    ;;
stop) stop "$(state_of "${1:?usage: i686-wine.sh stop STATE_DIR}")" ;;
*) echo "usage: i686-wine.sh setup | start|run|shell|stop STATE_DIR ..." >&2; exit 2 ;;
esac
