# Source this: a throw-away Wine prefix for running the x86_64 build.
# Only the 64-bit half of Wine starts on these machines; every Wine call has a
# time-out, and Wine's output goes to files because Wine's background
# processes inherit the pipes of whoever started them.
WINE64=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

# Makes the prefix in a new temporary folder, sets WINEPREFIX and WINE_LOGS,
# and arranges for wine_prefix_remove to run when the shell exits.
wine_prefix_create() {
  WINEPREFIX="$(mktemp -d /tmp/tarvik-wine.XXXXXX)"
  export WINEPREFIX
  WINE_LOGS="$WINEPREFIX/logs"
  mkdir -p "$WINE_LOGS"
  trap wine_prefix_remove EXIT
  if ! timeout 180 "$WINE64" wineboot --init >"$WINE_LOGS/wineboot.log" 2>&1; then
    echo "Wine prefix could not be made:"; tail -20 "$WINE_LOGS/wineboot.log"
    return 1
  fi
  # A crashing program must not wait on the debugger.
  timeout 60 "$WINE64" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
    /v Debugger /d '' /f >>"$WINE_LOGS/wineboot.log" 2>&1
}

# Ends every Wine process of this prefix (and only of it), then deletes it.
wine_prefix_remove() {
  [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ] || return 0
  timeout 30 "$WINESERVER" -k >/dev/null 2>&1 || true
  timeout 30 "$WINESERVER" -w >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}

# wine_run <seconds> <log file> <program.exe> [args...]: runs one program
# with its output in the log file; returns its exit code (124 on time-out).
wine_run() {
  local seconds="$1" log="$2"; shift 2
  timeout --kill-after=10 "$seconds" "$WINE64" "$@" >"$log" 2>&1 </dev/null
}
