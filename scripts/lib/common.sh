# Shared by the scripts: where the project is, and installing Debian packages.
set -euo pipefail
PROJECT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
export PROJECT_DIR

# Installs whichever of the named Debian packages are missing (needs root).
ensure_packages() {
  local missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null ||
    { apt-get update >/dev/null && apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null; }
}

# What every native build needs.
ensure_build_packages() {
  ensure_packages build-essential cmake libasio-dev libgtest-dev googletest iproute2 util-linux python3
}

# Configures and builds the native tree in build-<name> with extra CMake options.
native_build() {
  local name="$1"; shift
  cmake -S "$PROJECT_DIR" -B "$PROJECT_DIR/build-$name" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build "$PROJECT_DIR/build-$name" -j"$(nproc)"
}
