#!/usr/bin/env bash
# CTest's emulator for the x86_64 cross build: runs one Windows program under
# Wine in the prefix the caller made (WINEPREFIX must be set, so that nobody's
# own ~/.wine is touched). Wine's output goes to a file first: background
# processes that Wine starts would otherwise keep CTest's pipe open.
set -u
if [ -z "${WINEPREFIX:-}" ] || [ ! -d "$WINEPREFIX" ]; then
  echo "run-exe.sh: WINEPREFIX is not set to a prepared prefix" >&2
  exit 1
fi
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
log="$(mktemp "${TMPDIR:-/tmp}/tarvik-wine-run.XXXXXX")"
timeout --kill-after=10 "${WINE_RUN_TIMEOUT:-300}" /usr/lib/wine/wine64 "$@" >"$log" 2>&1 </dev/null
status=$?
cat "$log"
rm -f "$log"
[ "$status" -eq 124 ] && echo "run-exe.sh: timed out: $*"
exit "$status"
