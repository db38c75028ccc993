#!/usr/bin/env bash
# Builds the .deb with CPack, unpacks it into a temporary root and checks what
# a user gets: the files in their places, dependencies computed from the linked
# libraries, a working tabvane-cli and a window that finds its icon.
# usage: check_package.sh BUILD_DIR SOURCE_DIR RESOURCE_PROBE
set -euo pipefail
build=$1 source=$2 probe=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/tabvane-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/tabvane_*.deb)
echo "built $(basename "$deb")"
dpkg-deb -x "$deb" "$work/root"
root=$work/root/usr

for f in bin/tabvane bin/tabvane-cli share/tabvane/icon.ico share/applications/tabvane.desktop \
         share/icons/hicolor/48x48/apps/tabvane.png share/icons/hicolor/256x256/apps/tabvane.png \
         share/man/man1/tabvane-cli.1 share/doc/tabvane/README.md share/doc/tabvane/NOTICE; do
  [ -e "$root/$f" ] || fail "missing /usr/$f"
done
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libzip4 libexpat1 libpugixml1v5; do
  case "$depends" in *"$lib"*) ;; *) fail "Depends lacks $lib: $depends" ;; esac
done
grep -qx 'MimeType=application/vnd.openxmlformats-officedocument.spreadsheetml.sheet;' \
  "$root/share/applications/tabvane.desktop" || fail "desktop entry lacks the .xlsx MIME type"
desktop-file-validate "$root/share/applications/tabvane.desktop" || fail "desktop entry not valid"
warnings=$(groff -man -Tutf8 -ww -z "$root/share/man/man1/tabvane-cli.1" 2>&1) && [ -z "$warnings" ] ||
  fail "manual page: $warnings"

# The unpacked tabvane-cli on the examples: they differ, so exit status 1.
status=0
TMPDIR=$work "$root/bin/tabvane-cli" -q -o "$work/result.xlsx" \
  -p "商品一覧::商品一覧::1.00::A" "$source/examples/left.xlsx" "$source/examples/right.xlsx" || status=$?
[ "$status" -eq 1 ] || fail "tabvane-cli exit status $status, want 1"
/usr/bin/python3 - "$work/result.xlsx" <<'PY' || fail "result does not read back"
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
assert wb.sheetnames == ["tabvane", "sh00"], wb.sheetnames
PY

# The window's resource lookup, run from the unpacked bin/.
cp "$probe" "$root/bin/"
found=$("$root/bin/$(basename "$probe")") || fail "icon not loaded: $found"
[ "$found" = "$root/share/tabvane/icon.ico loaded" ] || fail "icon looked up at: $found"

echo "$((failures == 0 ? 1 : 0)) passed, $((failures == 0 ? 0 : 1)) failed"
[ "$failures" -eq 0 ]
