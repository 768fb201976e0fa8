#!/usr/bin/env bash
# Installs the built library into a temporary prefix, checks that each header compiles alone, then
# builds and runs the example host program against it twice (through the CMake package and
# through pkg-config) and the ported console tool once.
set -euo pipefail
build_dir="$1"
source_dir="$2"
sanitize="$3"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cmake --install "$build_dir" --prefix "$tmp/prefix" >/dev/null

# The installed tool runs from its prefix as it is, without LD_LIBRARY_PATH.
if [ -x "$tmp/prefix/bin/hostkit" ]; then
  env -u LD_LIBRARY_PATH "$tmp/prefix/bin/hostkit" version >/dev/null ||
    { echo "FAIL: the installed hostkit tool does not run from its prefix"; exit 1; }
fi

# The library needs none of GTK's libraries (a service on a machine without a desktop loads it
# without them): its GTK half is a module beside it, which the installed tool loads from there
# when a display is asked for (here one that does not exist, so the box goes headless).
lib=$(find "$tmp/prefix" -name libhostkit.so.0 | head -n1)
[ -f "$(dirname "$lib")/libhostkit-ui-gtk.so.0" ] || { echo "FAIL: the GTK module is not installed beside the library"; exit 1; }
if ldd "$lib" | grep -E 'lib(gtk|gdk)-3'; then echo "FAIL: the library itself needs GTK"; exit 1; fi
loaded=$(env -u LD_LIBRARY_PATH DISPLAY=:hostkit-no-display HOSTKIT_UI_BACKEND=gtk LD_DEBUG=files \
  LSAN_OPTIONS="suppressions=$source_dir/tests/cli/gtk_lsan.supp" "$tmp/prefix/bin/hostkit" ui msgbox x 2>&1 >/dev/null || true)
grep -qE "file=libgtk-3\.so\.0 .*needed by $tmp/prefix/[^ ]*/libhostkit-ui-gtk\.so\.0" <<<"$loaded" ||
  { echo "FAIL: the installed tool did not load the GTK module beside its library"; exit 1; }
grep -qF "the user interface is headless: GTK could not open the display (DISPLAY=:hostkit-no-display)" <<<"$loaded" ||
  { echo "FAIL: a display GTK cannot open is not given as the reason for the headless box"; exit 1; }
# Without the module the box is headless too, and says that the module is missing.
rm "$(dirname "$lib")/libhostkit-ui-gtk.so.0"
missing=$(env -u LD_LIBRARY_PATH DISPLAY=:hostkit-no-display "$tmp/prefix/bin/hostkit" ui msgbox x 2>&1 >/dev/null || true)
grep -qE "the user interface is headless: the GTK module could not be loaded: $tmp/prefix/[^ ]*/libhostkit-ui-gtk\.so\.0: cannot open" <<<"$missing" ||
  { echo "FAIL: a missing GTK module is not given as the reason for the headless box: $missing"; exit 1; }

# The udev rule that records USB storage devices runs the tool of this prefix.
grep -qF "RUN+=\"$tmp/prefix/bin/hostkit usb record\"" "$tmp/prefix/lib/udev/rules.d/90-hostkit-usb-storage.rules" ||
  { echo "FAIL: the udev rule does not run the installed tool"; exit 1; }

# Every installed header compiles on its own, from the installed tree alone, also for hosts that
# build with strict warnings.
for header in $(cd "$tmp/prefix/include" && find hostkit -name '*.h' | sort); do
  printf '#include <%s>\n' "$header" >"$tmp/one_header.cpp"
  c++ -std=c++20 -Wall -Wextra -Wpedantic -Wshadow -Werror -fsyntax-only -I"$tmp/prefix/include" "$tmp/one_header.cpp" ||
    { echo "FAIL: <$header> does not compile on its own"; exit 1; }
done

flags="-Wall -Wextra -Werror"
if [ -n "$sanitize" ]; then
  flags="$flags -fsanitize=$sanitize"
fi

cmake -S "$source_dir/examples/host" -B "$tmp/cmake-build" -G Ninja \
  -DCMAKE_PREFIX_PATH="$tmp/prefix" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$tmp/cmake-build" >/dev/null
LD_LIBRARY_PATH="$tmp/prefix/lib:${LD_LIBRARY_PATH:-}" "$tmp/cmake-build/host"

# The ported Windows-style console tool builds unchanged with -Werror and passes its own checks.
# Its system-log event goes to a socket that nobody serves, never to the machine's log.
cmake -S "$source_dir/examples/ported" -B "$tmp/ported-build" -G Ninja \
  -DCMAKE_PREFIX_PATH="$tmp/prefix" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$tmp/ported-build" >/dev/null
HOSTKIT_SYSLOG_SOCKET="$tmp/no-syslog" LD_LIBRARY_PATH="$tmp/prefix/lib:${LD_LIBRARY_PATH:-}" "$tmp/ported-build/ported"

libdir=$(find "$tmp/prefix" -name hostkit.pc -printf '%h\n' | head -n1)
PKG_CONFIG_PATH="$libdir" c++ -std=c++20 $flags "$source_dir/examples/host/main.cpp" -o "$tmp/host-pc" \
  $(PKG_CONFIG_PATH="$libdir" pkg-config --cflags --libs hostkit)
LD_LIBRARY_PATH="$(dirname "$libdir"):${LD_LIBRARY_PATH:-}" "$tmp/host-pc"
