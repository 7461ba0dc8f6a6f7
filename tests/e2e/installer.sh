#!/usr/bin/env bash
# The Windows packages: the zip's files, then the per-user installer under Wine: silent installs,
# what they leave (files, Start-menu entry, the "Apps" entry, the login-start value when chosen),
# and silent uninstalls that take every one of them away again, also while the installed program
# runs (the installed program is the zip's, so this also runs the zip's program from a folder of
# its own).
#   tests/e2e/installer.sh build/dist/tandempaste-VERSION-setup.exe build/dist/...-windows-x64.zip
set -uo pipefail
setup=$(realpath "$1")
zip=$(realpath "$2")
version=$(basename "$setup" | sed -n 's/^tandempaste-\(.*\)-setup\.exe$/\1/p')
unset DISPLAY
source "$(dirname "$0")/../../scripts/wine-env"
wine_idle || { wine_cleanup; exit 1; }
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tandempaste'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
source "$(dirname "$0")/checks.sh"
trap 'end_started; leftovers; wine_cleanup; rm -rf "$work"' EXIT

# One folder holding the program, the README and the licence.
folder=$(basename "$zip" .zip)
check "the zip holds the program, README and licence in one folder" test \
    "$(unzip -Z1 "$zip" | sort | tr '\n' ' ')" = \
    "$folder/LICENSE.txt $folder/README.txt $folder/tandempaste.exe "

# The Windows folders of this prefix's user, as Unix paths.
windows_folder() { winepath -u "$(wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r')" 2>/dev/null; }
local_app_data=$(windows_folder LOCALAPPDATA)
start_menu="$(windows_folder APPDATA)/Microsoft/Windows/Start Menu/Programs"
if [ ! -d "$local_app_data" ] || [ ! -d "$start_menu" ]; then
    echo "FAILED: the prefix's user folders are not where Windows says ($local_app_data)"
    exit 1
fi
shortcut="$start_menu/Tandempaste.lnk"
# What a run cut short may have left behind.
leftovers() {
    [ -d "${local_app_data:-}" ] || return 0
    rm -rf "$local_app_data/Programs/Tandempaste" "$local_app_data/My Apps" "$shortcut"
    wine reg delete "$uninstall_key" /f >/dev/null 2>&1
    wine reg delete "$run_key" /v Tandempaste /f >/dev/null 2>&1
}
leftovers

# "name=data" per value of a key, as `reg query` lists them.
values_of() {
    wine reg query "$1" 2>/dev/null | tr -d '\r' |
        sed -n 's/^    \([^ ]*\)    REG_[A-Z_]*    \(.*\)$/\1=\2/p'
}
has_value() { grep -qxF -- "$2" <<<"$1"; }
run_value() { values_of "$run_key" | sed -n 's/^Tandempaste=//p'; }
no_run_value() { ! values_of "$run_key" | grep -q '^Tandempaste='; }
no_uninstall_key() { ! wine reg query "$uninstall_key" >/dev/null 2>&1; }

# The program's own composition of its command line started without options: the path, quoted
# only when it holds a blank (base/cmdline.cpp).
composed() { if [[ $1 == *[[:blank:]]* ]]; then echo "\"$1\""; else echo "$1"; fi; }

# A .lnk file names its target as a Windows path; Wine writes it in UTF-16 or in ANSI.
shortcut_targets() { # lnk, windows path
    /usr/bin/python3 - "$1" "$2" <<'EOF'
import sys
data, path = open(sys.argv[1], "rb").read(), sys.argv[2]
sys.exit(0 if path.encode("utf-16-le") in data or path.encode() in data else 1)
EOF
}

# The uninstaller hands over to a copy of itself and returns at once: wait for what it does.
wait_until() { # tries of 0.2 s, command...
    local tries=$1
    shift
    for _ in $(seq "$tries"); do
        "$@" && return 0
        sleep 0.2
    done
    return 1
}
gone() { [ ! -e "$1" ]; }
all_removed() { # folder
    gone "$1" && gone "$shortcut" && no_uninstall_key && no_run_value
}

installed_exe=
setup_windows=$(winepath -w "$setup" 2>/dev/null)
# Installs silently with the given options, typed as in a command prompt (so /D= can hold a blank,
# unquoted, as the installer wants it); checks what an install leaves.
install() { # unix folder, windows folder, options...
    local folder=$1 windows=$2
    shift 2
    wine cmd /c "$setup_windows /S $*" >/dev/null 2>&1
    check "installer ends with status 0 ($*)" test $? -eq 0
    installed_exe="$windows\\tandempaste.exe"
    for file in tandempaste.exe Uninstall.exe README.txt LICENSE.txt; do
        check "installed $file ($*)" test -s "$folder/$file"
    done
    check "the installed program is the zip's ($*)" \
        cmp -s "$folder/tandempaste.exe" <(unzip -p "$zip" "*/tandempaste.exe")
    check "Start-menu entry ($*)" test -s "$shortcut"
    check "Start-menu entry leads to the program ($*)" shortcut_targets "$shortcut" "$installed_exe"
    local entry
    entry=$(values_of "$uninstall_key")
    check "Apps entry: name ($*)" has_value "$entry" "DisplayName=Tandempaste"
    check "Apps entry: version ($*)" has_value "$entry" "DisplayVersion=$version"
    check "Apps entry: publisher ($*)" has_value "$entry" "Publisher=Tandempaste developers"
    check "Apps entry: icon ($*)" has_value "$entry" "DisplayIcon=$installed_exe,0"
    check "Apps entry: uninstaller ($*)" \
        has_value "$entry" "UninstallString=\"$windows\\Uninstall.exe\""
    check "Apps entry: quiet uninstaller ($*)" \
        has_value "$entry" "QuietUninstallString=\"$windows\\Uninstall.exe\" /S"
    check "Apps entry: no modify ($*)" has_value "$entry" "NoModify=0x1"
    check "Apps entry: no repair ($*)" has_value "$entry" "NoRepair=0x1"
}

uninstall() { # unix folder, windows folder
    wine "$2\\Uninstall.exe" /S >/dev/null 2>&1
    check "uninstaller starts" test $? -eq 0
    wait_until 300 all_removed "$1"
    check "uninstall removes the folder" gone "$1"
    check "uninstall removes the Start-menu entry" gone "$shortcut"
    check "uninstall removes the Apps entry" no_uninstall_key
    check "uninstall removes the login-start value" no_run_value
}

# 1. The default folder, without login start.
folder="$local_app_data/Programs/Tandempaste"
windows=$(winepath -w "$folder" 2>/dev/null)
install "$folder" "$windows"
check "without /AUTORUN, no login-start value" no_run_value
uninstall "$folder" "$windows"

# 2. Login start chosen: the value holds the program's command line as it composes it itself.
install "$folder" "$windows" /AUTORUN
check "/AUTORUN writes the login-start value" test "$(run_value)" = "$(composed "$installed_exe")"
uninstall "$folder" "$windows"

# 3. A folder with a blank in its name, and the program running while it is uninstalled: the
#    uninstaller ends it in order (the tray's Exit) before removing it.
spaced="$local_app_data/My Apps/Tandempaste"
spaced_windows="$(winepath -w "$local_app_data" 2>/dev/null)\My Apps\Tandempaste"
install "$spaced" "$spaced_windows" /AUTORUN "/D=$spaced_windows"
check "the installer honours /D" test -s "$spaced/tandempaste.exe"
check "a path with a blank is quoted in the login-start value" \
    test "$(run_value)" = "\"$spaced_windows\\tandempaste.exe\""
port=$(free_port)
wine "$spaced_windows\\tandempaste.exe" -port "$port" -notify 0 >"$work/out" 2>"$work/err" &
program=$!
pids+=("$program")
check "the installed program starts" \
    wait_for "$work/err" "Server starting on http://localhost:$port"
uninstall "$spaced" "$spaced_windows"
check "the running program has ended" wait_until 150 eval "! kill -0 $program 2>/dev/null"
check "it ended in order, as by its tray's Exit" grep -qF 'Exit...' "$work/err"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
