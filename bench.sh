#!/usr/bin/env bash
# Builds in release mode and runs every benchmark program; each ends with one RESULT line.
set -uo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh --build-only
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORVANE_TESTS=OFF >/dev/null || exit 1
cmake --build build/bench -j "$(nproc 2>/dev/null || echo 2)" | grep -Ev '^\[[0-9]+/[0-9]+\] '
status=0
export QT_QPA_PLATFORM=offscreen
for b in build/bench/bench/bench_*; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b" || status=1
done
exit $status
