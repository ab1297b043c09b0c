#!/usr/bin/env bash
# Runs a command with the clock at 22:30 UTC of today and going on from there
# (libfaketime): the hours in which Moscow's date is already tomorrow's, when
# a test that takes the date from another clock or zone than the program's
# fails. The program and the test's own processes share the faked clock.
#   scripts/at_evening.sh COMMAND [ARGS...]
set -euo pipefail
lib=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1
if [ ! -e "$lib" ]; then
  echo "libfaketime is not installed (Debian's faketime package)" >&2
  exit 77
fi
now=$(date +%s)
evening=$(date -u -d "$(date -u +%F) 22:30:00" +%s)
# An offset, not a date: a date would be read in each process's own zone.
# NO_FAKE_STAT: files show their real times. A test that ages a file sets
# its time from its own faked clock; a file written now looks at most a day
# old, which no test's limit reaches.
export LD_PRELOAD="$lib" FAKETIME="+$((evening - now))s" NO_FAKE_STAT=1
# The sanitizers' runtime asks to come first among the libraries; here it
# comes second, which is harmless.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
exec "$@"
