#!/usr/bin/env bash
# Builds the byte rules' fuzz target and fuzzes it for SECONDS (default 300), then
# merges into fuzz/corpus only those new inputs that reach code the corpus does
# not. A violated check or a sanitizer report stops the run and leaves the input
# in build/fuzz/ (crash-*, leak-*, timeout-*).
#   bash scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
[[ $seconds =~ ^[0-9]+$ ]] || { echo "usage: bash scripts/fuzz.sh [SECONDS]" >&2; exit 2; }
bash scripts/setup.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"
fuzzer=build/fuzz/bin/byte_rules_fuzz
found=build/fuzz/found
rm -rf "$found" && mkdir -p "$found"
# New finds go to $found; fuzz/corpus is only read. Short inputs keep the corpus
# small, and the rules are linear in the input, so longer ones reach nothing new.
"$fuzzer" -max_len=512 -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix=build/fuzz/ "$found" fuzz/corpus
before=$(ls fuzz/corpus | wc -l)
# Only new edges count for the saved corpus (-use_counters=0): hit counts would
# keep hundreds of near-copies that a run finds again within seconds.
"$fuzzer" -merge=1 -use_counters=0 fuzz/corpus "$found" 2>&1 |
    grep -E '^MERGE-OUTER: [0-9]+ new files' || true
echo "fuzz: corpus $before -> $(ls fuzz/corpus | wc -l) files, $(cat fuzz/corpus/* | wc -c) bytes"
