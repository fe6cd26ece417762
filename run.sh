#!/usr/bin/env bash
# Installs what is missing, builds, and starts the reader; the arguments go to the program
# unchanged. "./run.sh --demo" starts private demo servers and reads from them instead.
set -euo pipefail
cd "$(dirname "$0")"
if [ "${1:-}" = "--demo" ]; then
    shift
    exec ./scripts/demo.sh "$@"
fi
./scripts/deps.sh --build-only
cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVANE_TESTS=OFF >/dev/null
cmake --build build/run -j "$(nproc 2>/dev/null || echo 2)" --target norvane | grep -Ev '^\[[0-9]+/[0-9]+\] ' || true
exec build/run/app/norvane "$@"
