#!/usr/bin/env bash
# Installs what is missing, builds every preset and runs every test: the host
# tests (plain and under AddressSanitizer and UndefinedBehaviorSanitizer), the
# replay of the fuzz corpus, the Windows tests under Wine (the x86_64 build, and
# the i686 deliverables under an emulated 32-bit Wine), and the checks of the
# deliverables.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# The i686 lane's Wine: made once (about seven minutes), then reused from build/.
tests/i686/i686-wine.sh setup
jobs=$(nproc)
for preset in host host-asan fuzz win64 release; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j"$jobs"
done
status=0
for preset in host host-asan fuzz win64 release; do
    echo "== tests: $preset"
    ctest --preset "$preset" -j"$jobs" || status=1
done
echo "== all tests in $SECONDS s"
exit $status
