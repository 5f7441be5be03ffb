#!/usr/bin/env bash
# wine-run.sh STATE_DIR PROGRAM.exe [ARGS...]
# Runs a Windows program in the prefix that wine-env.sh started, under a time
# limit so that a hung window fails its test instead of hanging the run.
# WINE_STATE, when set, names the state folder instead of STATE_DIR: a test's
# group picks its own prefix through it (cmake/WineTest.cmake).
set -euo pipefail
state=${WINE_STATE:-$1}
shift
if [ ! -f "$state/env" ]; then
    echo "wine-run: no Wine environment in $state (run wine-env.sh start first)" >&2
    exit 1
fi
# shellcheck disable=SC1091
. "$state/env"
# The locale is set for Wine alone: the shell has no such locale compiled.
exec env LOCPATH="$WINE_LOCPATH" LC_ALL="$WINE_LOCALE" \
    timeout --kill-after=5 "${WINE_TIMEOUT:-240}" "$WINELOADER" "$@"
