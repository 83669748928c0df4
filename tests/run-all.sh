#!/usr/bin/env bash
# Builds typwacht and runs every test twice: in the normal build with
# warnings as errors, and in the AddressSanitizer/UndefinedBehaviorSanitizer
# build. Then cross-builds the Windows programs and runs their tests under
# Wine. Installs the build tools first when they are missing and this is a
# Debian machine we may install on.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
[ -e /usr/lib/x86_64-linux-gnu/cmake/GTest ] || [ -e /usr/lib/cmake/GTest ] ||
  ls /usr/lib/*/cmake/GTest >/dev/null 2>&1 || need+=(libgtest-dev)
command -v groff >/dev/null || need+=(groff-base)
command -v man >/dev/null || need+=(man-db)
command -v lintian >/dev/null || need+=(lintian)  # checks the Debian package
command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
[ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null || need+=(wine64)
[ -e /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
[ -e /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)  # JSON Lines of the extended check
# xgettext, msgcmp and msgfmt check the catalogues of po/ against the code;
# the build itself compiles them in without these tools.
command -v xgettext >/dev/null && command -v msgcmp >/dev/null || need+=(gettext)
# Real encoders, which make the test files of the type table's rows.
[ -x /usr/bin/convert ] || need+=(imagemagick)
command -v ffmpeg >/dev/null || need+=(ffmpeg)
command -v opj_compress >/dev/null || need+=(libopenjp2-tools)
command -v rsvg-convert >/dev/null || need+=(librsvg2-bin)
command -v icotool >/dev/null || need+=(icoutils)
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
  else
    echo "missing: ${need[*]} (install them, then run again)" >&2
    exit 1
  fi
fi

jobs=$(nproc)
ctest_extra=()
run() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DTYPWACHT_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "${ctest_extra[@]}"
}
run build
run build-sanitize -DTYPWACHT_SANITIZE=ON

# The Windows suite, in a fresh Wine prefix of its own. The Wine server is
# kept running for the whole suite, so that each program start does not
# start a server of its own.
wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/typwacht-wine-XXXXXX")
export WINEPREFIX
trap '"$wineserver" -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
"$wineserver" -p
tests/wine/run wineboot --init
# Now and then a Windows program fails within milliseconds and says
# nothing, as Wine starts it: a test program that fails so gets one more go,
# and a failure of the program itself still fails twice.
ctest_extra=(--repeat until-pass:2)
run build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake
