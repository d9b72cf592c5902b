#!/usr/bin/env bash
# The whole native tree built with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-asan, and its CTest suite run there: any report fails the test
# that triggered it. Costs one more full build plus the suite (about 5 min).
source "$(dirname "$0")/../lib/common.sh"
ensure_build_packages
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g"
native_build asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
cd "$PROJECT_DIR/build-asan"
ctest --output-on-failure --timeout 900 -j2
