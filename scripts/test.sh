#!/usr/bin/env bash
# Installs what is missing, builds every preset and runs every test: the host
# tests (plain and under AddressSanitizer and UndefinedBehaviorSanitizer), the
# replay of the fuzz corpus, the Windows tests under Wine (the x86_64 build, and
# the i686 deliverables under an emulated 32-bit Wine), and the checks of the
# deliverables.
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
# The i686 lane's Wine: made once (about seven minutes), then reused from build/.
if [ $i686_lane = 1 ]; then
    tests/i686/i686-wine.sh setup
fi
jobs=$(nproc)
for preset in host host-asan fuzz win64 release; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j"$jobs"
done
status=0
for preset in host host-asan fuzz win64 release; do
    echo "== tests: $preset"
    if [ "$preset" = release ] && [ $i686_lane = 0 ]; then
        ctest --preset "$preset" -j"$jobs" -LE i686 || status=1
        echo "== i686 lane skipped (kernel $kernel older than 6.7)"
    else
        ctest --preset "$preset" -j"$jobs" || status=1
    fi
done
echo "== all tests in $SECONDS s"
exit $status
