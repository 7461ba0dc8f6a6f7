#!/usr/bin/env bash
# The simulated phone (phone.py) against the Windows program under Wine, on a display of its own:
# Wine bridges its clipboard to that display, where xclip plays the PC's user.
#   tests/e2e/phone-wine.sh path/to/tandempaste.exe
set -uo pipefail
exe=$1
unset DISPLAY
source "$(dirname "$0")/../../scripts/wine-env"
trap wine_cleanup EXIT
wine_idle || exit 1
/usr/bin/python3 "$(dirname "$0")/phone.py" wine "$exe"
