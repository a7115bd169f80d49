#!/usr/bin/env bash
# Checks what a host developer gets, from the archives of scripts/package and
# an install prefix:
#   win32-archive    the zip unpacked into an empty folder: under wine its CLI
#                    encodes a PNM image and decodes it back unchanged
#   linux-archive    the same with the tarball, natively
#   cmake-package    an outside project finds the installed package, builds
#                    the guide's minimal host and runs it
#   pkg-config       the guide's pkg-config command, exactly as the guide
#                    writes it, builds the minimal host, which runs
#   win32-package    the minimal host cross-built against the unpacked zip's
#                    package files and run under wine
# Prints one line per check and "package: N passed, M failed" last.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
version=$(sed -nE 's/^VEKPNG_VERSION_STRING:INTERNAL=(.*)$/\1/p' build/native/CMakeCache.txt)
work=$(mktemp -d /tmp/vekpng-package-check.XXXXXX)
trap 'rm -rf "$work"' EXIT
passed=0; failed=0
result() {  # name, status, log
  if [ "$2" -eq 0 ]; then passed=$((passed + 1)); echo "ok: $1"
  else failed=$((failed + 1)); echo "FAILED: $1"; tail -n 20 "$3"; fi
}

# The guide's pkg-config command line, as it stands in the guide.
guide_pkg_config_line() {
  sed -nE 's/^ +(cc .*\$\(pkg-config --cflags --libs vekpng\).*)$/\1/p' "$root/docs/host-guide.md" | head -n 1
}

# A 40x24 RGB image that exercises more than one row and byte value.
python3 - "$work/in.pnm" <<'PY'
import sys
w, h = 40, 24
px = bytes(((x * 6) & 255, (y * 10) & 255, (x * y) & 255)[c] for y in range(h) for x in range(w) for c in range(3))
open(sys.argv[1], "wb").write(b"P6\n%d %d\n255\n" % (w, h) + px)
PY

roundtrip() {  # cli runner..., in.pnm out.png back.pnm
  "$@" encode "$work/in.pnm" "$work/rt.png" && "$@" decode "$work/rt.png" "$work/rt.pnm" &&
    cmp "$work/in.pnm" "$work/rt.pnm"
}

# win32 archive: nothing outside the unpacked folder may be needed.
w32="$work/w32"; mkdir -p "$w32"
log="$work/win32-archive.log"
(
  set -e
  cd "$w32" && python3 -m zipfile -e "$root/dist/vekpng-$version-win32.zip" . >"$log" 2>&1
  cd "$root/dist" && sha256sum -c "vekpng-$version-win32.zip.sha256" >>"$log" 2>&1
  export VEK_WINEPREFIX="$root/build/win32/wineprefix"
  roundtrip "$root/scripts/wine-run" "$w32/vekpng-$version-win32/bin/vekpng.exe" >>"$log" 2>&1
)
result win32-archive $? "$log"

# Linux archive, unpacked elsewhere and run through its bin/ link.
lx="$work/linux"; mkdir -p "$lx"
log="$work/linux-archive.log"
(
  set -e
  tar -C "$lx" -xzf "dist/vekpng-$version-linux-x86_64.tar.gz"
  cd dist && sha256sum -c "vekpng-$version-linux-x86_64.tar.gz.sha256" >"$log" 2>&1
  roundtrip "$lx/vekpng-$version-linux-x86_64/bin/vekpng" >>"$log" 2>&1
)
result linux-archive $? "$log"
prefix="$lx/vekpng-$version-linux-x86_64"

log="$work/cmake-package.log"
(
  set -e
  cmake -S tests/package/consumer -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
        -DGUIDE_EXAMPLE="$root/docs/examples/minimal_host.c" >"$log" 2>&1
  cmake --build "$work/consumer" >>"$log" 2>&1
  "$work/consumer/minimal_host" "$(cat "$work/consumer/module-path.txt")" "$work/cmake.png" >>"$log" 2>&1
)
result cmake-package $? "$log"

log="$work/pkg-config.log"
(
  set -e
  line=$(guide_pkg_config_line)
  echo "the guide's line: $line" >"$log"
  [ -n "$line" ]
  mkdir -p "$work/pc" && cp docs/examples/minimal_host.c "$work/pc/myhost.c"
  export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
  (cd "$work/pc" && eval "$line") >>"$log" 2>&1
  "$work/pc/myhost" "$(pkg-config --variable=module vekpng)" "$work/pc.png" >>"$log" 2>&1
)
result pkg-config $? "$log"

log="$work/win32-package.log"
(
  set -e
  w32prefix="$w32/vekpng-$version-win32"
  cmake -S tests/package/consumer -B "$work/consumer-w32" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
        -DCMAKE_PREFIX_PATH="$w32prefix" -DCMAKE_FIND_ROOT_PATH="$w32prefix" \
        -DGUIDE_EXAMPLE="$root/docs/examples/minimal_host.c" -DCMAKE_EXE_LINKER_FLAGS="-static-libgcc" >"$log" 2>&1
  cmake --build "$work/consumer-w32" >>"$log" 2>&1
  # The host finds the stand-in host library beside the driver, as a real
  # host has its own beside itself.
  cp "$work/consumer-w32/minimal_host.exe" "$w32prefix/bin/"
  module=$(cat "$work/consumer-w32/module-path.txt")
  VEK_WINEPREFIX="$root/build/win32/wineprefix" \
    "$root/scripts/wine-run" "$w32prefix/bin/minimal_host.exe" "Z:$module" "Z:$work/w32.png" >>"$log" 2>&1
)
result win32-package $? "$log"

echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
