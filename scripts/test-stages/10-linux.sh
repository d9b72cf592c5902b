#!/usr/bin/env bash
# The native build with warnings as errors, and its CTest suite.
source "$(dirname "$0")/../lib/common.sh"
ensure_build_packages
native_build linux -DCMAKE_CXX_FLAGS=-Werror
cd "$PROJECT_DIR/build-linux"
ctest --output-on-failure --timeout 600 -j2
