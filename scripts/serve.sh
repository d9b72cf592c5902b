#!/usr/bin/env bash
# Installs what is missing, builds a Release build and runs the server in the
# foreground with its defaults (clients on 6666, peers on 6667). Ctrl-C stops it.
source "$(dirname "$0")/lib/common.sh"
ensure_build_packages
native_build release -DTARVIK_TESTS=OFF
exec "$PROJECT_DIR/build-release/host/TarvikSrv" "$@"
