#!/usr/bin/env bash
# Installs what is missing, builds and starts a program:
#   ./run.sh            Larkmoor Analyzer
#   ./run.sh projector  Tarvix Projector
#   ./run.sh autorun    the disc start menu
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DLARKMOOR_TESTS=OFF -DLARKMOOR_BENCH=OFF
cmake --build build/release

program=${1:-analyzer}
[ $# -gt 0 ] && shift
case "$program" in
  analyzer)  exe=build/release/analyzer/larkmoor ;;
  projector) exe=build/release/projector/tarvix ;;
  autorun)   exe=build/release/autorun/autorun ;;
  *) echo "usage: ./run.sh [analyzer|projector|autorun] [file]" >&2; exit 2 ;;
esac
if [ ! -x "$exe" ]; then
  echo "$program is not part of this build yet" >&2
  exit 1
fi
# The start menu starts each product's setup from a folder beside itself,
# as on the disc.
if [ "$program" = autorun ]; then
  cmake --build build/release --target autorun_setups
fi
exec "$exe" "$@"
