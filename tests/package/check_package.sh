#!/usr/bin/env bash
# Unpacks the .deb that build_deb.sh made into a temporary root and checks what
# a user gets: the files in their places, dependencies computed from the linked
# libraries, a working tabvane-cli and a window that finds its icon.
# usage: check_package.sh DEB_DIR SOURCE_DIR RESOURCE_PROBE
set -euo pipefail
debs=$1 source=$2 probe=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/tabvane-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

deb=$(ls "$debs"/tabvane_*.deb)
echo "built $(basename "$deb")"
dpkg-deb -x "$deb" "$work/root"
root=$work/root/usr

for f in bin/tabvane bin/tabvane-cli share/tabvane/icon.ico share/applications/tabvane.desktop \
         share/icons/hicolor/48x48/apps/tabvane.png share/icons/hicolor/256x256/apps/tabvane.png \
         share/man/man1/tabvane-cli.1.gz share/man/man1/tabvane.1.gz share/doc/tabvane/README.md \
         share/doc/tabvane/NOTICE share/doc/tabvane/copyright share/doc/tabvane/changelog.gz; do
  [ -e "$root/$f" ] || fail "missing /usr/$f"
done
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libzip4 libexpat1 libpugixml1v5; do
  case "$depends" in *"$lib"*) ;; *) fail "Depends lacks $lib: $depends" ;; esac
done
grep -qx 'MimeType=application/vnd.openxmlformats-officedocument.spreadsheetml.sheet;' \
  "$root/share/applications/tabvane.desktop" || fail "desktop entry lacks the .xlsx MIME type"
desktop-file-validate "$root/share/applications/tabvane.desktop" || fail "desktop entry not valid"
grep -q '^Exec=tabvane %F$' "$root/share/applications/tabvane.desktop" ||
  fail "desktop entry does not pass the files it opens"
# Both manual pages format without a warning and name each other.
for page in tabvane tabvane-cli; do
  file=$root/share/man/man1/$page.1.gz
  [ -e "$file" ] || continue
  warnings=$(zcat "$file" | groff -man -Tutf8 -ww -z 2>&1) && [ -z "$warnings" ] ||
    fail "manual page $page: $warnings"
done
zcat "$root/share/man/man1/tabvane.1.gz" | grep -q '^\.BR tabvane\\-cli (1)' ||
  fail "tabvane(1) does not name tabvane-cli(1)"
zcat "$root/share/man/man1/tabvane-cli.1.gz" | grep -q '^\.BR tabvane (1)' ||
  fail "tabvane-cli(1) does not name tabvane(1)"
# The changelog's latest entry is this version's.
version=$(dpkg-deb -f "$deb" Version)
zcat "$root/share/doc/tabvane/changelog.gz" | head -1 | grep -qF "tabvane ($version) " ||
  fail "changelog.gz does not begin with version $version"

# The unpacked tabvane answers --version without a display.
got=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/bin/tabvane" --version) ||
  fail "tabvane --version failed without a display"
[ "$got" = "tabvane $version" ] || fail "tabvane --version printed: $got"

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
