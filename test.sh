#!/usr/bin/env bash
# Installs what is missing, builds with the sanitizers (warnings are errors
# here) and runs every test, then each fuzz target for a short while on its
# seed corpus and the worker tests under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DLARKMOOR_SANITIZE=ON -DLARKMOOR_TESTS=ON -DLARKMOOR_WERROR=ON
cmake --build build/test
ctest --test-dir build/test --output-on-failure -j "$(nproc)" "$@"

# A regression in a harness or an easy crash shows within seconds; all
# targets run at once.
./scripts/fuzz.sh 30
./scripts/tsan.sh
