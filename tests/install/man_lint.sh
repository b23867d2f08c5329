#!/usr/bin/env bash
# Formats every man page as man(1) does, for the terminal and for print, and fails on
# any warning; checks that each page has the sections users look for.
# Usage: man_lint.sh <directory of the pages>
set -u
dir=$1
command -v groff >/dev/null || { echo "FAIL: groff is not installed (apt-get install groff-base)"; exit 1; }

failures=0
pages=0
for page in "$dir"/*.1; do
  pages=$((pages + 1))
  for device in utf8 ps; do
    warnings=$(groff -ww -b -z -man -T"$device" "$page" 2>&1)
    if [ $? -ne 0 ] || [ -n "$warnings" ]; then
      echo "FAIL: $page (-T$device):"
      echo "$warnings"
      failures=$((failures + 1))
    fi
  done
  # The three programs' pages, and halvatree's, which has options instead of prompts and
  # reads the TeX installation's configuration instead of its own.
  case $(basename "$page") in
    halvatree.1) sections=(NAME SYNOPSIS DESCRIPTION OPTIONS "PIECE NAMES" "FILE NAMES" SAFETY
                           ENVIRONMENT DIAGNOSTICS "EXIT STATUS" EXAMPLE "SEE ALSO") ;;
    *) sections=(NAME SYNOPSIS DESCRIPTION ARGUMENTS PROMPTS "FILE NAMES" CONFIGURATION
                 DIAGNOSTICS "EXIT STATUS" EXAMPLE "SEE ALSO") ;;
  esac
  for section in "${sections[@]}"; do
    grep -qx "\.SH \"\?$section\"\?" "$page" || { echo "FAIL: $page has no section $section"; failures=$((failures + 1)); }
  done
done
[ "$pages" -eq 4 ] || { echo "FAIL: expected 4 pages in $dir, found $pages"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] || exit 1
echo "$pages man pages format without a warning"
