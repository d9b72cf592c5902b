#!/usr/bin/env bash
# The Windows host under Wine: install mode and its message boxes, the service
# started and stopped by the service control manager, and the desktop process
# with its tray menu. Real boxes and menus need a display: Xvfb.
source "$(dirname "$0")/../lib/common.sh"
source "$PROJECT_DIR/scripts/wine/wine-prefix.sh"
ensure_packages cmake libasio-dev googletest g++-mingw-w64-x86-64 wine64 xvfb python3

build="$PROJECT_DIR/build-win64-host"
cmake -S "$PROJECT_DIR" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARVIK_TOOLS=OFF \
  -DCMAKE_TOOLCHAIN_FILE="$PROJECT_DIR/cmake/toolchains/mingw-x86_64.cmake" \
  -DCMAKE_CXX_FLAGS=-Werror >/dev/null
cmake --build "$build" -j"$(nproc)" --target TarvikSrv winhost-probe

# A LocalSystem service sees the user name of the Wine session, which is the
# USER of the first process: make that "SYSTEM", as on Windows.
export USER=SYSTEM
Xvfb :77 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=:77
wine_prefix_create
trap 'wine_prefix_remove; kill $xvfb_pid 2>/dev/null || true' EXIT
# Without a window manager Wine waits for every closing box; unmanaged windows do not.
timeout 60 "$WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
  >>"$WINE_LOGS/wineboot.log" 2>&1
# Keep the session up between the tests' Wine calls: when the last ordinary
# process ends, Wine ends the session and takes a running service with it.
# The session that made the prefix must end first: only a new server persists.
timeout 60 "$WINESERVER" -w
"$WINESERVER" -p

timeout 600 python3 "$PROJECT_DIR/tests/winhost/winhost_test.py" \
  "$build/host/TarvikSrv.exe" "$build/tests/winhost/winhost-probe.exe"
