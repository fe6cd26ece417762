#!/usr/bin/env bash
# Installs what is missing, builds the normal, the asan and the release build (warnings are
# errors in all three), runs the fuzz targets briefly, runs every CTest test in the normal and
# the asan build, and ends with CTest's summary lines.
set -uo pipefail
cd "$(dirname "$0")"
top=$(pwd)

./scripts/deps.sh || { echo "dependency installation failed"; exit 1; }

jobs=$(nproc 2>/dev/null || echo 2)
status=0
summaries=()

build() {  # build <dir> <cmake args...>
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1 ||
        { cat "$dir.configure.log"; return 1; }
    cmake --build "$dir" -j "$jobs" 2>&1 | grep -Ev '^\[[0-9]+/[0-9]+\] ' ; return "${PIPESTATUS[0]}"
}

mkdir -p build
echo "== normal build"
build build/normal -DCMAKE_BUILD_TYPE=Debug -DNORVANE_WERROR=ON || { echo "normal build failed"; exit 1; }
echo "== asan build"
build build/asan -DCMAKE_BUILD_TYPE=asan -DNORVANE_WERROR=ON || { echo "asan build failed"; exit 1; }
# Optimised builds see warnings the debug build does not; users build this type.
echo "== release build (compiled only)"
build build/release -DCMAKE_BUILD_TYPE=Release -DNORVANE_WERROR=ON ||
    { echo "release build failed"; status=1; summaries+=("release build failed"); }

if command -v clang++ >/dev/null 2>&1; then
    echo "== fuzz targets"
    if build build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DNORVANE_FUZZ=ON -DCMAKE_BUILD_TYPE=Debug -DNORVANE_WERROR=ON; then
        for f in build/fuzz/tests/fuzz/fuzz_*; do
            [ -x "$f" ] || continue
            name=$(basename "$f")
            corpus="build/fuzz/corpus/$name"; mkdir -p "$corpus"
            seeds="tests/fuzz/seeds/${name#fuzz_}"
            [ -d "$seeds" ] && cp -n "$seeds"/* "$corpus"/ 2>/dev/null
            if "$f" -max_total_time="${NORVANE_FUZZ_SECONDS:-5}" -rss_limit_mb=2048 \
                    -artifact_prefix="build/fuzz/$name-" "$corpus" >"build/fuzz/$name.log" 2>&1; then
                echo "fuzz $name: $(grep -Eo 'Done [0-9]+ runs.*' "build/fuzz/$name.log" | tail -1)"
            else
                echo "fuzz $name FAILED:"; tail -40 "build/fuzz/$name.log"; status=1
                summaries+=("fuzz $name failed (see build/fuzz/$name.log)")
            fi
        done
    else
        echo "fuzz build failed"; status=1; summaries+=("fuzz build failed")
    fi
fi

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
for kind in normal asan; do
    echo "== tests ($kind)"
    log="build/$kind/ctest.log"
    (cd "build/$kind" && ctest --output-on-failure -j "$jobs" --timeout 600) >"$log" 2>&1
    rc=$?
    if [ $rc -ne 0 ]; then status=1; cat "$log"; else grep -E 'tests passed|Test +#' "$log" | tail -n 3; fi
    summaries+=("[$kind] $(grep -E 'tests passed' "$log" | tail -1)")
    while IFS= read -r line; do summaries+=("[$kind] $line"); done < <(sed -n '/^Label Time Summary/,/^Total Test time/p' "$log")
    while IFS= read -r line; do summaries+=("[$kind] $line"); done < <(sed -n '/The following tests FAILED/,$p' "$log")
done

echo
echo "== summary"
printf '%s\n' "${summaries[@]}"
exit $status
