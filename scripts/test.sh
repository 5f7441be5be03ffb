#!/usr/bin/env bash
# Installs what is missing, builds every preset and runs every test: the host
# tests (plain and under AddressSanitizer and UndefinedBehaviorSanitizer), the
# replay of the fuzz corpus, the Windows tests under Wine (the x86_64 build
# under the host's Wine 8 and under Debian 13's Wine 10, the i686 deliverables
# under an emulated 32-bit Wine), and the checks of the deliverables.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# The i686 lane registers qemu-i386 in a binfmt_misc of its own user namespace,
# which Linux has offered since 6.7; WSL 2's kernel (6.6) and older ones cannot
# start it. There the lane is left out, said so, and everything else runs.
kernel=$(uname -r)
IFS=.- read -r major minor _ <<<"$kernel"
i686_lane=1
if [ "$major" -lt 6 ] || { [ "$major" -eq 6 ] && [ "$minor" -lt 7 ]; }; then
    i686_lane=0
    echo "== i686 lane skipped: this kernel ($kernel) is older than 6.7, which the emulated 32-bit Wine needs; the deliverables' Windows tests run on a newer kernel (as in CI)"
fi
# The Debian roots of the Wine 10 lane and of the i686 lane are made once, then
# reused from build/. They are made while the builds run, and waited for only
# before the tests that need them: both are mostly fetching and unpacking.
mkdir -p build
# CI's disk is shared and its free space varies: said first, so that a run
# that fills it shows how much it had.
echo "== disk: $(df -h --output=avail build | tail -1 | tr -d ' ') free for build/"
tests/wine10/wine10.sh setup &
wine10_setup=$!
if [ $i686_lane = 1 ]; then
    tests/i686/i686-wine.sh setup &
    i686_setup=$!
fi
# await PID WHAT: the set-up PID has ended well, or the script ends here.
await() {
    wait "$1" || { echo "== $2 could not be set up (its lines above say why)"; exit 1; }
}
jobs=$(nproc)
# Build folders that this command makes, and the scratch builds of its tests,
# are made for Ninja: on two idle cores it built the x86_64 programs and their
# tests in 104 s, Make in 130 s. A folder made before keeps its generator; the
# presets name none, so a team's own build goes on with what it was made with.
export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}
for preset in host host-asan fuzz win64 release; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j"$jobs"
done
status=0
# The x86_64 build's suites (under Wine 8 and Wine 10) and the release build's
# (the i686 deliverables under the emulated Wine) run side by side: they share
# no Wine, prefix, display or build folder. On two idle cores that part took
# 651 s side by side (857 s one after the other, measured on an older suite):
# the cores are nearly full either way. Each lane's output goes to its own log and is
# printed whole when it ends.
# lane PRESET CTEST_ARGS...: the preset's tests; their output once they end.
lane() {
    local preset=$1 log=build/$1-tests.log lane_status=0
    shift
    echo "== tests: $preset started (its output: $log)"
    ctest --preset "$preset" -j"$jobs" "$@" >"$log" 2>&1 || lane_status=1
    {
        flock 9
        echo "== tests: $preset"
        cat "$log"
    } 9>build/.test-output.lock
    return $lane_status
}
# The host's tests (under a minute on idle cores, four at a load near 22,
# mostly on one core) run beside the lanes' start-up instead of before it.
(
    host_status=0
    for preset in host host-asan fuzz; do
        lane "$preset" || host_status=1
    done
    exit $host_status
) &
host_lanes=$!
await $wine10_setup "the Wine 10 lane's root"
lane win64 &
win64_lane=$!
if [ $i686_lane = 0 ]; then
    lane release -LE i686 || status=1
    echo "== i686 lane skipped (kernel $kernel older than 6.7)"
elif wait "$i686_setup"; then
    lane release || status=1
else
    echo "== the i686 lane's emulated Wine could not be set up (its lines above say why)"
    status=1
fi
wait $win64_lane || status=1
wait $host_lanes || status=1
echo "== all tests in $SECONDS s; build/ takes $(du -sh build | cut -f1)"
exit $status
