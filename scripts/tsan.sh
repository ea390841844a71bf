#!/usr/bin/env bash
# Builds the tests with ThreadSanitizer and runs all of them: workers,
# drawing shared out to threads and Qt's own thread pool are met in every
# folder's tests (the projector's included), and a list of the files that
# start threads would miss the next one. Any report fails the run;
# scripts/tsan.supp says why it suppresses nothing of Qt's wholesale.
#
#   scripts/tsan.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${LARKMOOR_TSAN_BUILD:-build/tsan}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLARKMOOR_TSAN=ON \
      -DLARKMOOR_TESTS=ON -DLARKMOOR_BENCH=OFF "${launcher[@]}" >/dev/null

cmake --build "$build"

export QT_QPA_PLATFORM=offscreen
# Qt's own event loop rather than GLib's, whose allocator the sanitizer
# cannot see into either.
export QT_NO_GLIB=1
# Tests start reference tools (tiffinfo, gdalinfo, ...) from threaded
# processes; the child only runs exec.
export TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp exitcode=66 halt_on_error=0 second_deadlock_stack=1 die_after_fork=0 ${TSAN_OPTIONS:-}"
# Left out as well: the report case whose stand-in browser is started by
# Qt's process class on the GUI thread while the report's worker waits for
# that very call; the process is spawned in a way the sanitizer does not
# follow, and it loses the hand-over back to the worker (a mutex and a
# condition variable it sees everywhere else).
# Left out: cases that start no thread and whose exhaustive loops outlast
# the time limit under the sanitizer; and the two cases that build Qt's own
# dialogs with a file name field (the file dialog, the print dialog): these
# read folders on a thread of Qt's, whose results are made and freed inside
# Qt, partly in functions Qt does not export, so no suppression could name
# them (scripts/tsan.supp). Every other dialog case runs, scripted, on the
# GUI thread alone.
left_out='LogReaders\.FileCutAnywhereGivesARefusalOrTheEarlierPoints'
left_out+='|SettingsTest\.FileDialogsOpenInTheFolderLastUsedForTheirKind|ViewPrint\.CancelledPrintDialogStopsThePrint'
left_out+='|HtmlReport\.WithoutABrowserTheUserIsToldWhereTheReportIs'
left_out+='|FileNames\.TheFileDialogGivesTheBytesOfTheNameTyped'
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -E "$left_out" "$@"
