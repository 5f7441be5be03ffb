#!/usr/bin/env bash
# wine10.sh: runs the x86_64 Windows programs under Debian 13's Wine 10, the
# Wine that players on a current Linux meet, beside the host's Debian 12 Wine 8.
# The Wine lives in an amd64 Debian 13 root file system, run natively in a
# private user+mount+pid namespace; tests/wine/debian-root.sh does the work,
# as for the i686 lane's root.
#
#   wine10.sh setup                 makes the cache build/wine10/ (the root with
#                                   Wine 10, a ja_JP.UTF-8 locale) once
#   wine10.sh start STATE_DIR       namespace, display, fresh prefix, wineserver
#   wine10.sh run STATE_DIR PROGRAM [ARGS...]
#   wine10.sh shell STATE_DIR COMMAND...
#   wine10.sh stop STATE_DIR
#
# Debian 13 builds Wine 10 for amd64 without its 32-bit Windows side
# (usr/lib/x86_64-linux-gnu/wine/i386-windows is empty in libwine): this
# wine64 runs x86_64 programs only, and an i686 one needs wine32, whose host
# code is 32-bit, as on Debian 12 (docs/developer-guide.md, the Wine 10 lane).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
project=$(cd "$here/../.." && pwd)
# shellcheck source=../wine/debian-root.sh
. "$project/tests/wine/debian-root.sh"
lane=wine10
lane_script=$here/wine10.sh
cache=$project/build/wine10
prefix_cache=wine10
arch=amd64
suite=trixie
wine_loader=/usr/lib/wine/wine64
wine_server=/usr/lib/wine/wineserver64
# Measured: 56 s on two idle cores; 325 to 338 s on two cores that stress-ng
# kept at a load near 24 with a busy disk.
setup_estimate="1.2 GB; about a minute measured on two idle cores and six at a load near 24 with a busy disk, most of it unpacking; a slow mirror stretches it further"

# What the root holds besides Debian's minimal base: Wine as the host's
# setup.sh installs it (no recommended packages), the X client libraries Wine
# loads at run time, TLS and D-Bus libraries it asks for, and the CJK fonts.
root_packages=(wine wine64 libxcomposite1 libxcursor1 libxfixes3 libxi6 libxinerama1
    libxrandr2 libxrender1 libxxf86vm1 libgnutls30t64 libdbus-1-3 fonts-noto-cjk)

root_lane_main "$@"
