#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number
# of seconds, starting from its seed corpus in tools/fuzz/corpus/<target>.
#
#   scripts/fuzz.sh [SECONDS] [PARALLEL] [TARGET...]
#
# SECONDS defaults to 30, PARALLEL (targets run at once) to all of them.
# Each run works in build/fuzz/run/<target>: new inputs found, the log, and
# any crashing input (crash-*, leak-*, oom-*, timeout-*). A closing table
# gives executions per second and coverage; the exit status is non-zero
# when any target found a fault.
#
# With LARKMOOR_FUZZ_KEEP=1 the inputs of a run that reach code the kept
# corpus did not are merged into tools/fuzz/corpus/<target> (only those of
# at most 16 KiB, so that the corpus stays small); commit them.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
parallel=${2:-0}
shift $(( $# > 2 ? 2 : $# ))
build=${LARKMOOR_FUZZ_BUILD:-build/fuzz}

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLARKMOOR_FUZZ=ON -DLARKMOOR_TESTS=OFF -DLARKMOOR_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz_all

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in tools/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi
[ "$parallel" -gt 0 ] || parallel=${#targets[@]}

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The largest input of each target (libFuzzer's default is 4 KiB, which
# never reaches a map picture or a second TIFF page), and the largest single
# allocation it may make. Every file a user opens is read whole, so the
# caps are sizes of real files: a log of some thousand records, a map
# picture with its header, a TIFF of several pages. Readers that hold a
# picture may allocate what the picture limits allow (20000 x 20000 pixels
# at four bytes, 1526 MiB); the logs' readers need a small multiple of
# their input.
declare -A max_len=(
  [fuzz_receiverlog]=1048576 [fuzz_loggerlog]=1048576
  [fuzz_projectionmap]=4194304 [fuzz_projectorfile]=4194304 [fuzz_picture]=4194304
  [fuzz_tiffpage]=4194304 [fuzz_workspace_lkq]=4194304 [fuzz_workspace_pws]=4194304
)
declare -A malloc_mb=(
  [fuzz_receiverlog]=256 [fuzz_loggerlog]=256
  [fuzz_projectionmap]=1600 [fuzz_projectorfile]=1600 [fuzz_picture]=1600
  [fuzz_tiffpage]=1600 [fuzz_workspace_lkq]=1600 [fuzz_workspace_pws]=1600
)

run_one() {
  local target=$1 dir="$build/run/$1"
  rm -rf "$dir"
  mkdir -p "$dir/corpus"
  # Per input: 10 seconds and 2 GiB resident (the sanitizers' own share
  # included) at most, so an input that makes a reader slow or greedy is a
  # finding (timeout-*, oom-*), not merely a slow run.
  "$build/tools/$target" "$dir/corpus" "tools/fuzz/corpus/$target" \
      -max_len="${max_len[$target]:-1048576}" -malloc_limit_mb="${malloc_mb[$target]:-1600}" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$dir/" >"$dir/log" 2>&1
}

# New inputs that add coverage join the kept corpus, minimised by
# libFuzzer's merge.
keep_new() {
  local target=$1 dir="$build/run/$1"
  mkdir -p "$dir/small"
  find "$dir/corpus" -maxdepth 1 -type f -size -16385c -exec cp -t "$dir/small" {} +
  "$build/tools/$target" -merge=1 "tools/fuzz/corpus/$target" "$dir/small" >>"$dir/log" 2>&1
}

pids=()
names=()
failed=0
wait_one() {
  # Waits for the oldest running target.
  if ! wait "${pids[0]}"; then failed=1; fi
  pids=("${pids[@]:1}")
}
for target in "${targets[@]}"; do
  [ -x "$build/tools/$target" ] || { echo "no fuzz target $target" >&2; exit 2; }
  run_one "$target" &
  pids+=($!)
  names+=("$target")
  while [ ${#pids[@]} -ge "$parallel" ]; do wait_one; done
done
while [ ${#pids[@]} -gt 0 ]; do wait_one; done

printf '%-22s %8s %10s %8s %8s %7s  %s\n' target seconds execs exec/s cov ft result
for target in "${names[@]}"; do
  log="$build/run/$target/log"
  stat_of() { sed -n "s/^stat::$1: *//p" "$log" | tail -1; }
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  result=ok
  if find "$build/run/$target" -maxdepth 1 \( -name 'crash-*' -o -name 'leak-*' -o -name 'oom-*' \
         -o -name 'timeout-*' \) | grep -q . || ! grep -q '^stat::' "$log"; then
    result="FAULT (see $log)"
    failed=1
  fi
  printf '%-22s %8s %10s %8s %8s %7s  %s\n' "$target" "$seconds" "$(stat_of number_of_executed_units)" \
      "$(stat_of average_exec_per_sec)" "${cov:--}" "${ft:--}" "$result"
done
if [ "${LARKMOOR_FUZZ_KEEP:-0}" = 1 ]; then
  for target in "${names[@]}"; do keep_new "$target"; done
fi
exit $failed
