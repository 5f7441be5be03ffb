#!/usr/bin/env bash
# wine-run.sh STATE_DIR PROGRAM.exe [ARGS...]
# Runs a Windows program in the prefix that the lane's start script started
# (tests/wine/wine-env.sh for the host's Wine; for a Wine in a Debian root of
# its own, the script its environment names, WINE_ROOT_LANE), under limits that
# end it only when it hangs (tests/wine/run-limits.py): WINE_TIMEOUT seconds in
# all (default 240; 0 for none) and, with WINE_STALL set, that many seconds
# without any output. WINE_STATE, when set, names the state folder instead of
# STATE_DIR: a test's group picks its own prefix through it
# (cmake/WineTest.cmake).
set -euo pipefail
state=${WINE_STATE:-$1}
shift
if [ ! -f "$state/env" ]; then
    echo "wine-run: no Wine environment in $state (run wine-env.sh start first)" >&2
    exit 1
fi
# shellcheck disable=SC1091
. "$state/env"
if [ -n "${WINE_ROOT_LANE:-}" ]; then
    run=("$WINE_ROOT_LANE" run "$state")
else
    # The locale is set for Wine alone: the shell has no such locale compiled.
    run=(env LOCPATH="$WINE_LOCPATH" LC_ALL="$WINE_LOCALE" "$WINELOADER")
fi
# No subshell before the exec: a caller may take the wrapper's first child
# for the Windows program (tests/powercut).
exec /usr/bin/python3 "${0%/*}/run-limits.py" --limit "${WINE_TIMEOUT:-240}" \
    --stall "${WINE_STALL:-0}" --name "${WINE_TEST_NAME:-${1##*/}}" -- "${run[@]}" "$@"
