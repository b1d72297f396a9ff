#!/usr/bin/env bash
# The Debian packages: built by scripts/package (lintian without errors),
# unpacked into a fresh root, and the embedding example built against them.
set -euo pipefail
build=$1 source=$2
command -v dpkg-deb > /dev/null || { echo "package_test: no dpkg-deb" >&2; exit 77; }
# Packages are made from the plain build: a sanitized library is no product.
if grep -Eq '^VEXKIT_(SANITIZE|TSAN):BOOL=ON$' "$build/CMakeCache.txt"; then
  echo "package_test: a sanitizer build is not packaged" >&2
  exit 77
fi
"$source/scripts/package" "$build" > "$build/package-test.log" 2>&1 || {
  cat "$build/package-test.log" >&2
  exit 1
}
root=$(mktemp -d /tmp/vexkit-root-XXXXXX)
trap 'rm -rf "$root"' EXIT
for deb in "$build"/packages/*.deb; do
  dpkg-deb -x "$deb" "$root"
done
# What each package holds.
test -f "$root/usr/lib/libvexkit_x11.so.0"
test -f "$root/usr/include/vexkit/vexkit.h"
test -f "$root/usr/lib/cmake/vexkit/vexkitConfig.cmake"
test -f "$root/usr/lib/pkgconfig/vexkit.pc"
test -x "$root/usr/bin/vexeventmap"
test -f "$root/usr/share/vexkit/sample/quakes.event"
ls "$root"/usr/share/vexkit/maps/*.gxm > /dev/null
test -f "$root/usr/share/doc/libvexkit-x11-0/copyright"
if [ -f "$build/python/vexkit/__init__.py" ]; then  # the Python package was built
  ls "$root"/usr/lib/python3/dist-packages/vexkit/_vexkit*.so > /dev/null
  dpkg-deb -f "$build"/packages/python3-vexkit_*.deb Depends | grep -q "libvexkit-x11-0 (= "
  dpkg-deb -f "$build"/packages/python3-vexkit_*.deb Depends | grep -q "python3-numpy"
fi
! ls "$root"/usr/include/vexkit/*_p.h > /dev/null 2>&1  # internal headers stay out
# The packages' own dependencies.
dpkg-deb -f "$build"/packages/vexkit_*.deb Depends | grep -q "libvexkit-x11-0 (= "
dpkg-deb -f "$build"/packages/libvexkit-dev_*.deb Depends | grep -q "libvexkit-x11-0 (= "
"$source/tests/install/build_example.sh" "$source" "$root/usr" "$root"
