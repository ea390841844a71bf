#!/usr/bin/env bash
# Builds the tests with ThreadSanitizer and runs those that start workers.
# Races inside Qt's own code (its thread pool and locks, which the sanitizer
# cannot see into) are suppressed by scripts/tsan.supp; any other warning
# fails the run.
#
#   scripts/tsan.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${LARKMOOR_TSAN_BUILD:-build/tsan}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLARKMOOR_TSAN=ON \
      -DLARKMOOR_TESTS=ON -DLARKMOOR_BENCH=OFF "${launcher[@]}" >/dev/null

# The test files whose cases start workers or draw on several threads, and
# the programs they are in.
files=(
  tests/platform/thread_test.cpp tests/platform/wnd_test.cpp
  tests/controls/progressdialog_test.cpp
  tests/document/coverage_test.cpp tests/document/doccommands_test.cpp
  tests/document/loadthread_test.cpp tests/document/maploading_test.cpp
  tests/document/processchannels_test.cpp
  tests/shell/controlviewchannels_test.cpp
  tests/view/reportwriter_test.cpp
  tests/platform/dc_test.cpp tests/view/mapdraw_test.cpp
)
programs=()
suites=()
for file in "${files[@]}"; do
  folder=$(basename "$(dirname "$file")")
  [[ " ${programs[*]} " == *" ${folder}_tests "* ]] || programs+=("${folder}_tests")
  while read -r suite; do
    [[ " ${suites[*]} " == *" $suite "* ]] || suites+=("$suite")
  done < <(sed -n 's/^TEST\(_F\|_P\)\?(\([A-Za-z0-9_]*\),.*/\2/p' "$file")
done
cmake --build "$build" --target "${programs[@]}"

export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp exitcode=66 halt_on_error=0 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
# Parameterised cases are named Prefix/Suite.Case/N.
pattern="(^|/)($(IFS='|'; echo "${suites[*]}"))\\."
ctest --test-dir "$build" -R "$pattern" --output-on-failure -j "$(nproc)" "$@"
