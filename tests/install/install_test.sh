#!/usr/bin/env bash
# The install runs from any prefix: `cmake --install` into a fresh temporary
# prefix, then every program's --help there with a clean environment (no
# LD_LIBRARY_PATH, no build tree on any path), and the embedding example
# built against that prefix both with CMake and with pkg-config.
set -euo pipefail
build=$1 source=$2
prefix=$(mktemp -d /tmp/vexkit-prefix-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix/usr" > /dev/null
# A clean environment, but a sanitizer build keeps the options it is run with.
clean=(env -i PATH=/usr/bin:/bin HOME="$prefix")
for var in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS; do
  [ -n "${!var:-}" ] && clean+=("$var=${!var}")
done
sanitized=$(sed -n 's/^VEXKIT_\(SANITIZE\|TSAN\):BOOL=ON$/yes/p' "$build/CMakeCache.txt" | head -1)
for program in vexeventmap vexplot gxevimport gxevfeed gxmconvert; do
  "${clean[@]}" "$prefix/usr/bin/$program" --help > "$prefix/help.txt" 2>&1 || {
    echo "install_test: $program --help failed from $prefix:" >&2
    cat "$prefix/help.txt" >&2
    exit 1
  }
  grep -qi "usage" "$prefix/help.txt" || { echo "install_test: $program --help printed no usage" >&2; exit 1; }
done
# The installed viewer finds its map data and sample database beside itself.
"${clean[@]}" QT_QPA_PLATFORM=offscreen "$prefix/usr/bin/vexeventmap" \
  --db "$prefix/usr/share/vexkit/sample/quakes" --render "$prefix/map.png" --size 400x300 \
  > "$prefix/render.txt" 2>&1 || { cat "$prefix/render.txt" >&2; exit 1; }
# A host built without the sanitizers cannot load a sanitized library.
if [ -z "$sanitized" ]; then
  "$source/tests/install/build_example.sh" "$source" "$prefix/usr" "$prefix"
  # The Python package from the prefix alone, when it was built.
  if [ -f "$build/python/vexkit/__init__.py" ]; then
    site=$(cd "$prefix/usr" && ls -d lib/python3*/*-packages | head -1)
    "${clean[@]}" QT_QPA_PLATFORM=offscreen PYTHONPATH="$prefix/usr/$site" \
      /usr/bin/python3 -c "import vexkit; v = vexkit.EventView('$prefix/usr/share/vexkit/sample/quakes'); assert len(v) > 0; assert vexkit.render_map(40, 30, events=v).shape == (30, 40, 4)" \
      > "$prefix/python.txt" 2>&1 || { echo "install_test: vexkit from $prefix/usr/$site:" >&2; cat "$prefix/python.txt" >&2; exit 1; }
  fi
fi
# A host on the other Qt major version is refused at configure time (when
# that Qt is installed at all).
qt=$(sed -n 's/^VEXKIT_QT:STRING=//p' "$build/CMakeCache.txt")
other=$((qt == 5 ? 6 : 5))
if cmake -S "$source/tests/install/mixed_qt" -B "$prefix/mixed" -DHOST_QT="$other" \
    -DCMAKE_PREFIX_PATH="$prefix/usr" > "$prefix/mixed.log" 2>&1; then
  echo "install_test: a Qt $other host configured against a Qt $qt vexkit" >&2
  exit 1
fi
if ! grep -q "Could not find a package configuration file provided by \"Qt$other\"" "$prefix/mixed.log"; then
  grep -q "vexkit was built with Qt $qt, but this project uses Qt $other" "$prefix/mixed.log" || {
    echo "install_test: the Qt $other host failed without naming the Qt mix:" >&2
    cat "$prefix/mixed.log" >&2
    exit 1
  }
fi
