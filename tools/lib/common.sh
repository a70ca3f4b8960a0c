# Shared by tools/run and tools/test: install what is missing, then configure and build.
# Safe to run again: each step checks first and does nothing when all is in place.

KELBO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
KELBO_BUILD=${KELBO_BUILD:-$KELBO_ROOT/build}

# Debian packages to build and run the program.
KELBO_BUILD_PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libnotify-dev
  libsqlite3-dev nlohmann-json3-dev libspdlog-dev libfmt-dev
  libzip-dev libpoppler-cpp-dev poppler-data libicu-dev libbrotli-dev libsodium-dev libcurl4-openssl-dev
  libgtest-dev libgmock-dev
  xvfb xauth dbus-x11 dbus
)
# Debian packages that building the Debian package (CPack) and signing a release need.
KELBO_PACKAGE_PACKAGES=(dpkg-dev file)
KELBO_RELEASE_PACKAGES=(minisign jq)
# Debian packages that only the tests need (the package end-to-end test builds, signs and serves
# a release over HTTPS with a certificate authority of its own, and checks the package with
# lintian; desktop-file-utils registers desktop entries by file type, as on a desktop, so that the
# tests see which program a type would open with).
KELBO_TEST_PACKAGES=(
  webkit2gtk-driver imagemagick xdotool chromium libcairo2-dev poppler-utils sqlite3 attr faketime
  "${KELBO_PACKAGE_PACKAGES[@]}" "${KELBO_RELEASE_PACKAGES[@]}" openssl lintian desktop-file-utils
  # Real drives for the file-change tests: ext4, FAT and exFAT images on loop devices, the last
  # two mounted with the FUSE drivers as USB sticks are.
  e2fsprogs mount dosfstools exfatprogs fusefat exfat-fuse
  # Kills at a chosen system call, as a crash in the middle of a change would (crash tests).
  strace
)

log_step() { printf '\n== %s\n' "$*"; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_packages() {
  local missing=()
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  log_step "Installing Debian packages: ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

require_node() {
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    install_packages nodejs npm
  fi
  local version
  version=$(node -p 'process.versions.node')
  if ! node -e 'const [a,b]=process.versions.node.split(".").map(Number); process.exit(a>20||(a===20&&b>=19)?0:1)'; then
    echo "Node.js $version is too old: the page's build needs 20.19 or newer." >&2
    exit 1
  fi
}

# npm ci when node_modules does not match the committed lock file.
npm_install() {
  local dir=$KELBO_ROOT/$1
  local stamp=$dir/node_modules/.kelbo-lock-sum
  local sum
  sum=$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$sum" ]; then return 0; fi
  log_step "npm ci in $1"
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  echo "$sum" > "$stamp"
}

# Configures the build folder when it is new, then builds the given targets, or everything (the
# tests and benchmarks too) when none is given.
build_kelbo() {
  log_step "Building (CMake + Ninja) in $KELBO_BUILD"
  if [ ! -f "$KELBO_BUILD/build.ninja" ]; then
    cmake -S "$KELBO_ROOT" -B "$KELBO_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
  cmake --build "$KELBO_BUILD" ${1:+--target "$@"}
}
