#!/usr/bin/env bash
# The Windows builds, made with MinGW-w64: the shipped 32-bit TarvikSrv.exe,
# and the 64-bit build with the test suite, which runs under Wine (this
# kernel cannot run 32-bit code, so the 32-bit build is only built). Warnings
# are errors in both. Costs about 5 CPU-minutes for the two cross builds
# (about 3 minutes on two free cores) and under a minute under Wine.
source "$(dirname "$0")/../lib/common.sh"
source "$PROJECT_DIR/scripts/wine/wine-prefix.sh"
ensure_packages build-essential cmake libasio-dev googletest \
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine64

# cross_build <folder suffix> <toolchain> [CMake options...]
cross_build() {
  local name="$1" toolchain="$2"; shift 2
  cmake -S "$PROJECT_DIR" -B "$PROJECT_DIR/build-$name" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$PROJECT_DIR/cmake/toolchains/$toolchain.cmake" \
    -DCMAKE_CXX_FLAGS=-Werror "$@" >/dev/null
  cmake --build "$PROJECT_DIR/build-$name" -j"$(nproc)"
}

# The shipped executable must start on a bare Windows: it may import system
# DLLs only, never the MinGW runtime (libstdc++, libgcc, winpthread).
check_only_system_dlls() {
  local exe="$1" objdump="$2" runtime
  runtime="$("$objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p' | grep -i '^lib' || true)"
  if [ -n "$runtime" ]; then
    echo "$exe needs MinGW runtime DLLs: $runtime"
    return 1
  fi
}

cross_build win32 mingw-i686 -DTARVIK_TESTS=OFF
check_only_system_dlls "$PROJECT_DIR/build-win32/host/TarvikSrv.exe" i686-w64-mingw32-objdump
cross_build win64 mingw-x86_64 -DTARVIK_TESTS=ON
check_only_system_dlls "$PROJECT_DIR/build-win64/host/TarvikSrv.exe" x86_64-w64-mingw32-objdump

wine_prefix_create
cd "$PROJECT_DIR/build-win64"
# Tests that drive Linux processes (Python drivers, namespaces) stay with the
# Linux stages; every other test program runs under Wine through the
# toolchain's emulator (scripts/wine/run-exe.sh).
ctest --output-on-failure --timeout 300 -j2 -LE 'e2e|fault'
