#!/usr/bin/env bash
# Runs lintian on the .deb in DEB_DIR: any error or warning fails. Skipped
# (exit 77) when lintian is not installed.
# usage: check_lintian.sh DEB_DIR
set -euo pipefail
if ! command -v lintian >/dev/null; then
  echo "lintian is not installed: skipped (scripts/install-deps installs it)"
  exit 77
fi
deb=$(ls "$1"/tabvane_*.deb)
echo "lintian $(lintian --version | awk '{print $2}') on $(basename "$deb")"
# Errors and warnings are listed and fail; informational tags are only listed.
lintian --display-info --fail-on error,warning "$deb"
