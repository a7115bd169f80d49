#!/usr/bin/env bash
# Checks what a host developer gets, from the archives of scripts/package and
# an install prefix:
#   win32-archive    the zip unpacked into an empty folder: under wine its CLI
#                    tells its version, encodes a PNM image and decodes it
#                    back unchanged
#   linux-archive    the same with the tarball, natively
#   cmake-package    an outside project finds the unpacked package and builds
#                    the guide's examples from it; each one runs (the URL
#                    reader against a loopback server)
#   pkg-config       the guide's pkg-config command, exactly as the guide
#                    writes it, builds the minimal host, which runs
#   win32-package    the examples cross-built against the unpacked zip's
#                    package files and run under wine (all but the URL reader)
#   win32-pkg-config the guide's pkg-config command with the cross compiler
#                    and the zip's vekpng.pc, run under wine
# Prints one line per check and "package: N passed, M failed" last.
set -u -o pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
version=$(sed -nE 's/^VEKPNG_VERSION_STRING:INTERNAL=(.*)$/\1/p' build/native/CMakeCache.txt)
work=$(mktemp -d /tmp/vekpng-package-check.XXXXXX)
trap 'rm -rf "$work"' EXIT
passed=0; failed=0
# The loopback servers need Debian's python3, which has python3-pyftpdlib.
system_python=/usr/bin/python3
[ -x "$system_python" ] || system_python=python3
result() {  # name, status, log
  if [ "$2" -eq 0 ]; then passed=$((passed + 1)); echo "ok: $1"
  else failed=$((failed + 1)); echo "FAILED: $1"; tail -n 20 "$3"; fi
}

# A 40x24 RGB image that exercises more than one row and byte value.
python3 - "$work/in.pnm" <<'PY'
import sys
w, h = 40, 24
px = bytes(((x * 6) & 255, (y * 10) & 255, (x * y) & 255)[c] for y in range(h) for x in range(w) for c in range(3))
open(sys.argv[1], "wb").write(b"P6\n%d %d\n255\n" % (w, h) + px)
PY

roundtrip() {  # cli runner...
  "$@" --version | tee "$work/version.txt" && grep -qF "vekpng $version: " "$work/version.txt" &&
    "$@" encode "$work/in.pnm" "$work/rt.png" && "$@" decode "$work/rt.png" "$work/rt.pnm" &&
    cmp "$work/in.pnm" "$work/rt.pnm"
}

# The guide's examples, built from an unpacked archive, and run:
#   run_examples BIN EXT MODULE OUT [RUNNER...]
# each as RUNNER BIN/NAME.EXT MODULE OUT/NAME.png; OUT is the output folder
# as the program names it (Z:... under wine), and $work/NAME.txt keeps what
# read_file printed. Every example checks its own result; read_file's report
# of the writers' files is compared here with what they wrote.
run_examples() {
  local bin=$1 ext=$2 module=$3 out=$4; shift 4
  "$@" "$bin/minimal_host$ext" "$module" "$out/minimal.png" &&
    "$@" "$bin/write_palette$ext" "$module" "$out/palette.png" &&
    "$@" "$bin/read_file$ext" "$module" "$out/palette.png" | tee "$work/palette.txt" &&
    grep -q "^PhotometricInterpretation (262) = 3" "$work/palette.txt" &&
    grep -q "^ColorMap (320) = 0 4369 8738 13107 17476 21845 ... (48 values)" "$work/palette.txt" &&
    grep -q "^rows: 20 of 20 bytes" "$work/palette.txt" &&
    "$@" "$bin/memory_round_trip$ext" "$module" "$out/memory.png" &&
    "$@" "$bin/read_file$ext" "$module" "$out/memory.png" | tee "$work/memory.txt" &&
    grep -q "^SamplesPerPixel (277) = 3" "$work/memory.txt" && grep -q "^rows: 17 of 99 bytes" "$work/memory.txt"
}

# The guide's pkg-config command line, as it stands in the guide.
guide_pkg_config_line() {
  sed -nE 's/^ +(cc .*\$\(pkg-config --cflags --libs vekpng\).*)$/\1/p' "$root/docs/host-guide.md" | head -n 1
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
        -DEXAMPLES_DIR="$prefix/share/doc/vekpng/examples" >"$log" 2>&1
  cmake --build "$work/consumer" >>"$log" 2>&1
  module=$(cat "$work/consumer/module-path.txt")
  mkdir -p "$work/native-out"
  run_examples "$work/consumer" "" "$module" "$work/native-out" >>"$log" 2>&1
  # The URL reader against a loopback server of its own, with a cache of
  # its own, on the file the palette example wrote.
  "$system_python" tests/url/loopback_servers.py --timeout 120 -- env VEKWININET_CACHE_DIR="$work/url-cache" bash -c \
    'cp "$1" "$VEK_URL_STATE/www/palette.png" && "$2" "$3" "http://127.0.0.1:$VEK_URL_HTTP_PORT/palette.png"' \
    url "$work/native-out/palette.png" "$work/consumer/read_url" "$module" | tee "$work/url.txt" >>"$log" 2>&1
  grep -q "^read_url: .*: 40x20, 4 bits x 1 samples, 400 bytes of rows" "$work/url.txt"
)
result cmake-package $? "$log"

log="$work/pkg-config.log"
(
  set -e
  line=$(guide_pkg_config_line)
  echo "the guide's line: $line" >"$log"
  [ -n "$line" ]
  mkdir -p "$work/pc" && cp "$prefix/share/doc/vekpng/examples/"{minimal_host.c,example_host.h} "$work/pc/"
  mv "$work/pc/minimal_host.c" "$work/pc/myhost.c"
  export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
  (cd "$work/pc" && eval "$line") >>"$log" 2>&1
  "$work/pc/myhost" "$(pkg-config --variable=module vekpng)" "$work/pc.png" >>"$log" 2>&1
)
result pkg-config $? "$log"

w32prefix="$w32/vekpng-$version-win32"
export VEK_WINEPREFIX="$root/build/win32/wineprefix"
log="$work/win32-package.log"
(
  set -e
  cmake -S tests/package/consumer -B "$work/consumer-w32" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
        -DCMAKE_PREFIX_PATH="$w32prefix" -DCMAKE_FIND_ROOT_PATH="$w32prefix" \
        -DEXAMPLES_DIR="$w32prefix/share/doc/vekpng/examples" -DCMAKE_EXE_LINKER_FLAGS="-static-libgcc" >"$log" 2>&1
  cmake --build "$work/consumer-w32" >>"$log" 2>&1
  # The hosts find the stand-in host library beside the driver, as a real
  # host has its own beside itself.
  cp "$work/consumer-w32/"*.exe "$w32prefix/bin/"
  module=$(cat "$work/consumer-w32/module-path.txt")
  mkdir -p "$work/w32-out"
  run_examples "$w32prefix/bin" .exe "Z:$module" "Z:$work/w32-out" "$root/scripts/wine-run" >>"$log" 2>&1
)
result win32-package $? "$log"

log="$work/win32-pkg-config.log"
(
  set -e
  line=$(guide_pkg_config_line)
  [ -n "$line" ]
  mkdir -p "$work/pc-w32" && cp "$w32prefix/share/doc/vekpng/examples/"{minimal_host.c,example_host.h} "$work/pc-w32/"
  mv "$work/pc-w32/minimal_host.c" "$work/pc-w32/myhost.c"
  # Only the zip's package files, none of the build machine's.
  export PKG_CONFIG_LIBDIR="$w32prefix/lib/pkgconfig" PKG_CONFIG_PATH=
  (cd "$work/pc-w32" && eval "i686-w64-mingw32-gcc -static-libgcc ${line#cc }") >"$log" 2>&1
  cp "$work/pc-w32/myhost.exe" "$w32prefix/bin/"
  "$root/scripts/wine-run" "$w32prefix/bin/myhost.exe" "Z:$(pkg-config --variable=module vekpng)" \
    "Z:$work/pc-w32.png" >>"$log" 2>&1
)
result win32-pkg-config $? "$log"

echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
