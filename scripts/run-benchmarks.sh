#!/usr/bin/env bash
# Runs every benchmark executable (bench_*) in the given folder.
set -euo pipefail
bindir="$1"
found=0
for b in "$bindir"/bench_*; do
  [ -x "$b" ] || continue
  found=1
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time=0.2
done
[ "$found" = 1 ] || echo "No benchmarks built yet."
