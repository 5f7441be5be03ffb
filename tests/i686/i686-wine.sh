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
#       the mirror this machine's apt uses, unpacked by the host's tools. Done once: a complete cache is
#       marked and reused; an unmarked one (an interrupted set-up) is redone.
#   i686-wine.sh start STATE_DIR
#       The namespace, a virtual display of its own, a fresh prefix
#       STATE_DIR/prefix (code page 932, a CJK font for Tahoma, unmanaged
#       windows, no crash debugger: a copy of one booted once, kept in
#       build/wine-prefix-cache) and a persistent wineserver. Runs setup first
#       if needed.
#   i686-wine.sh run STATE_DIR PROGRAM [ARGS...]
#       wine PROGRAM in the caller's working folder; exits with the program's
#       code. Tests run it through tests/wine/wine-run.sh, which keeps their
#       time limits.
#   i686-wine.sh shell STATE_DIR COMMAND...
#       COMMAND inside the i386 root of the started namespace.
#   i686-wine.sh stop STATE_DIR
#       Ends the namespace (and with it everything in it) and the display.
#
# Only the project's folder is visible to the emulated Wine: programs and
# working folders must lie inside it. What both Debian roots share (this one and
# Wine 10's) is tests/wine/debian-root.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
project=$(cd "$here/../.." && pwd)
# shellcheck source=../wine/debian-root.sh
. "$project/tests/wine/debian-root.sh"
lane=i686-wine
lane_script=$here/i686-wine.sh
cache=$project/build/i686-wine
prefix_cache=i686
arch=i386
suite=bookworm
qemu=$cache/qemu-i386
binfmt_interpreter=$qemu
wine_loader=/usr/lib/wine/wine
wine_server=/usr/lib/wine/wineserver32
# Its packages are unpacked by the host's tools, and only the shim's compiler
# and one install script run emulated. Measured: 59 s on two idle cores; 365 to
# 383 s on two cores that stress-ng kept at a load near 24 with a busy disk,
# 320 s of it unpacking.
setup_estimate="1.2 GB; about a minute measured on two idle cores and six at a load near 24 with a busy disk, most of it unpacking; a slow mirror stretches it further"

# What the root holds besides Debian's minimal base: Wine, the X client
# libraries Wine loads at run time, TLS and D-Bus libraries it asks for, the
# CJK fonts, and a compiler for the shim.
root_packages=(wine wine32 libxcomposite1 libxcursor1 libxfixes3 libxi6 libxinerama1
    libxrandr2 libxrender1 libxxf86vm1 libgnutls30 libdbus-1-3 fonts-noto-cjk gcc libc6-dev)

lane_recipe() { cat "$here/trapfix.c"; }

lane_fetch() { # MIRROR SIGNED_BY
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

lane_finish() {
    # qemu reports every CPU exception with trap number -1, and Wine's i386
    # signal handlers tell page faults from other faults by it: preloaded into
    # every process of the root, the shim puts in the number Linux would give.
    mkdir -p "$root/usr/local/src"
    cp "$here/trapfix.c" "$root/usr/local/src/trapfix.c"
    in_root gcc -O2 -fPIC -shared -fno-stack-protector -Wall -Wextra -Werror \
        -o /usr/local/lib/trapfix.so /usr/local/src/trapfix.c -ldl
    echo /usr/local/lib/trapfix.so >"$root/etc/ld.so.preload"
}

root_lane_main "$@"
