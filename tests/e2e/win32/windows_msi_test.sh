#!/usr/bin/env bash
# The installer under Wine, one step per CTest test, in a Wine prefix of its
# own (an install must never race the other tests' prefix):
#   windows_msi_test.sh STEP WINE_RUN PREFIX MSI OLDER_MSI RUN_AS_EXPLORER EXAMPLES
#                       INSTALL_IT
# STEP, the test's name in CTest, is one of
#   FreshPrefix            a fresh prefix, and what it holds before any install
#   InstallsSilently       msiexec /i … /qn installs every file; one product
#                          (on a Windows set up for Russian, whose ANSI code
#                          page has no umlauts)
#   MenuEntriesInRegistry  the menu entries hold the intended texts (umlauts as
#                          written, whatever the ANSI code page) and commands
#   MenuCommandsConvertTheFolder
#                          each menu command, run as the registry holds it,
#                          converts the folder in a console of its own that
#                          waits for Enter, also after a run that fails
#   GuideInStartMenu       the Start menu of all users has the guide's entry,
#                          which opens the installed LIESMICH.txt
#   InstallFolderOnPath    the install folder is on the system PATH: a command
#                          prompt finds quenvo_converter_agenda by name
#   DetectionRuleHolds     what IT's notes give for a detection rule: the
#                          product code, DisplayVersion under its Uninstall
#                          key, the version of the installed program
#   InstallingAgainChangesNothing
#                          the same package once more ends with 0
#   UninstallLeavesNothing msiexec /x with the product code IT's notes give
#                          leaves nothing behind, the guide's Start-menu entry
#                          included; once more, it ends with 1605
#   UpgradeReplacesOlderAndRefusesDowngrade
#                          the older version, then this one: one product, this
#                          one's files; the older one over it ends with 1603
#   OtherFolderRepairedAndRemoved
#                          installed with INSTALLDIR elsewhere, files, menu,
#                          PATH and the guide's entry are there; a repair and
#                          an uninstall, both without INSTALLDIR, find them
#   OtherFolderKeptOnUpgrade
#                          the older version installed elsewhere, this one
#                          over it without INSTALLDIR: it goes there, and its
#                          uninstall leaves nothing behind; with INSTALLDIR,
#                          the upgrade goes to the folder given
# MSI and OLDER_MSI lie in the folders they were packed in, beside their files.
# INSTALL_IT is IT's notes as configured for MSI's version.
# Every msiexec exit code is checked in full: a Linux shell sees only its low
# 8 bits (1603 as 67), so msiexec runs from a batch file that prints it.
set -euo pipefail
step=$1 wine_run=$2 prefix=$3 msi=$4 older_msi=$5 run_as_explorer=$6 examples=$7 install_it=$8
pristine="$prefix.pristine"  # outside the prefix, so that it is not part of it
# The Russian locale for the install, made here when the machine lacks it:
# without it Wine writes file names in ASCII, and the guide's Start-menu
# entry ("–") could not be created.
locales="$prefix.locales"
install_dir="$prefix/drive_c/Program Files/quenvo converter"
install_dir_win='C:\Program Files\quenvo converter\'
# The folder an office chooses with INSTALLDIR, inside a folder of its own
# that is there before the install (Windows Installer removes the folders of
# the package, not the parents it had to create).
tools_dir="$prefix/drive_c/Tools"
other_dir="$tools_dir/quenvo"
other_dir_win='C:\Tools\quenvo\'
remembered_key='HKLM\Software\quenvo\quenvo converter'
environment_key='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
# The guide's Start-menu entry. Windows puts it into the Start menu of all
# users (ProgramData) for a per-machine package; Wine's msiexec takes the
# installing user's Start menu for ProgramMenuFolder whatever ALLUSERS says.
guide_name="quenvo converter – Anleitung.lnk"
guide_links=("$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/$guide_name"
             "$prefix/drive_c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/$guide_name")
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
work=$(mktemp -d)
xvfb_pid=""
status=0

stop_wine() { WINEPREFIX="$prefix" /usr/lib/wine/wineserver64 -k 2>/dev/null || true; }
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    stop_wine  # its programs must not outlive the display
    kill "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; status=1; }
wine() { "$wine_run" "$prefix" "$@"; }
windows_path() { local path=${1//\//\\}; printf 'Z:%s' "$path"; }
version_of() { local name=${1##*/quenvo_converter-}; printf '%s' "${name%-win64.msi}"; }

# msiexec from a batch file that prints its exit code in full: cmd's
# start /wait gives ERRORLEVEL the code of the program it waited for.
printf '@start "" /wait msiexec %%*\r\n@echo msiexec exit code %%ERRORLEVEL%%\r\n' \
  > "$work/msiexec.cmd"

# expect_msiexec CODE ACTION TARGET [PROPERTY=VALUE...]: msiexec /ACTION
# TARGET /qn with the properties ends with exit code CODE. ACTION is i or x,
# TARGET a package or a product code; the log goes to $work/msiexec.log.
expect_msiexec() {
  local expected=$1 action=$2 target=$3 output code
  shift 3
  [[ $target == \{* ]] || target=$(windows_path "$target")
  output=$(wine cmd /d /c "$(windows_path "$work/msiexec.cmd")" "/$action" "$target" /qn "$@" \
             /l*v "$(windows_path "$work/msiexec.log")" | tr -d '\r') || true
  code=$(sed -n 's/^msiexec exit code //p' <<<"$output")
  [ "$code" = "$expected" ] ||
    fail "msiexec /$action ${target##*\\} $*: exit code '$code', expected $expected"
}

# A registry value as stored: reg query writes the console's code page (437
# under wine-run) to a pipe. NAME omitted: the key's default value.
reg_value() {
  local which=(/ve) found
  [ $# -lt 2 ] || which=(/v "$2")
  found=$(wine reg query "$1" "${which[@]}" 2>/dev/null) || return 0
  iconv -f CP437 -t UTF-8 <<<"$found" | tr -d '\r' |
    sed -n 's/^    .*    REG_[A-Z_]*    \(.*\)$/\1/p'
}

# A registry key with its subkeys as reg query shows them; nothing when missing.
reg_tree() {
  local found
  found=$(wine reg query "$1" /s 2>/dev/null) || true
  tr -d '\r' <<<"$found"
}

# The system PATH's entries, one a line, empty ones left out: Wine's msiexec
# leaves the separator of an entry it takes off.
path_entries() { reg_value "$environment_key" PATH | tr ';' '\n' | sed '/^$/d'; }

# The DisplayVersion of every installed product named "quenvo converter".
installed_versions() {
  reg_tree "$uninstall_key" | awk '
    /^HKEY/ { if (ours) print version; ours = 0; version = "" }
    /^    DisplayName    REG_SZ    quenvo converter$/ { ours = 1 }
    /^    DisplayVersion    REG_SZ    / { version = $3 }
    END { if (ours) print version }'
}

# Every file of drive C:, the empty folder of Windows Installer's cache left out.
drive_c_files() {
  (cd "$prefix/drive_c" && find . | LC_ALL=C sort | grep -vx './windows/Installer')
}
menu_keys() { reg_tree 'HKLM\Software\Classes\Directory'; }

# The product at VERSION is the only one installed, with exactly the files of
# the folder PACKAGE was packed in, in FOLDER (by default the default one).
check_installed() {
  local version=$1 stage=${2%/*} folder=${3:-$install_dir} name
  [ "$(installed_versions)" = "$version" ] ||
    fail "installed products: '$(installed_versions | tr '\n' ' ')', expected '$version' alone"
  diff <(ls "$folder") <(ls "$stage" | grep -v -e '\.msi$' -e '^SHA256SUMS$') ||
    fail "$folder does not hold exactly the packed files"
  for name in $(ls "$stage" | grep -v -e '\.msi$' -e '^SHA256SUMS$'); do
    cmp -s "$stage/$name" "$folder/$name" || fail "$name differs from the packed one"
  done
}

# Explorer's menu entries hold their texts and the commands that start the
# programs in FOLDER (as Windows writes it, with a backslash at the end).
check_menu_entries() {
  local folder=$1 tool text command kind key
  for tool in agenda lodas; do
    case $tool in
      agenda) text="Fehlzeiten für Agenda zusammenfassen" ;;
      lodas) text="LODAS-Dateien zusammenführen" ;;
    esac
    command="\"C:\\windows\\system32\\cmd.exe\" /d /c start \"quenvo_converter_$tool\" /d \"%V.\""
    command+=" \"${folder}quenvo_converter_$tool.exe\""
    for kind in shell 'Background\shell'; do
      key="HKLM\\Software\\Classes\\Directory\\$kind\\quenvo.$tool"
      [ "$(reg_value "$key")" = "$text" ] ||
        fail "$key holds '$(reg_value "$key")', expected '$text'"
      [ "$(reg_value "$key\\command")" = "$command" ] ||
        fail "$key\\command holds '$(reg_value "$key\\command")', expected '$command'"
    done
  done
}

# The one entry the install added to the system PATH is FOLDER.
check_path_entry() {
  diff <(cat "$pristine/path"; echo "$1") <(path_entries) ||
    fail "$1 is not the one entry added to PATH"
}

# The guide's Start-menu entry is there once and opens LIESMICH.txt in FOLDER.
check_guide_entry() {
  local folder=$1 links=() link target
  for link in "${guide_links[@]}"; do [ ! -f "$link" ] || links+=("$link"); done
  if [ ${#links[@]} != 1 ]; then
    fail "not one Start-menu entry '$guide_name': ${links[*]:-none}"
    return
  fi
  # A shell link names its target's full path in the ANSI code page (its
  # link info) and parts of it in UTF-16: the installed guide.
  target=$({ strings -a "${links[0]}"; iconv -f UTF-16LE -t UTF-8 -c "${links[0]}"; } |
           tr -c '[:print:]' '\n' | grep -i 'LIESMICH' | sort -u)
  grep -qxF "${folder}LIESMICH.txt" <<<"$target" ||
    fail "the guide's entry does not open ${folder}LIESMICH.txt: '$target'"
}

# The product code that IT's notes give for uninstalling and detecting.
notes_product_code() {
  tr -d '\r' <"$install_it" | sed -n 's/^ *msiexec \/x \({[0-9A-F-]*}\) .*/\1/p' | head -n 1
}

# The file version in a program's version resource (VS_FIXEDFILEINFO), as
# Windows shows it in the file's properties and a detection rule reads it.
file_version() {
  python3 - "$1" <<'PYTHON'
import struct, sys
data = open(sys.argv[1], "rb").read()
at = data.find(struct.pack("<I", 0xFEEF04BD))
if at < 0:
    sys.exit(f"{sys.argv[1]}: no version resource")
high, low = struct.unpack_from("<II", data, at + 8)
print(f"{high >> 16}.{high & 0xFFFF}.{low >> 16}.{low & 0xFFFF}")
PYTHON
}

check_nothing_left() {
  [ ! -e "$install_dir" ] || fail "$install_dir is still there"
  [ ! -e "$other_dir" ] || fail "$other_dir is still there"
  for link in "${guide_links[@]}"; do
    [ ! -e "$link" ] || fail "the guide's Start-menu entry is still there: $link"
  done
  diff "$pristine/files" <(drive_c_files) || fail "files on drive C: differ from before the install"
  diff "$pristine/menu" <(menu_keys) ||
    fail "HKLM\\Software\\Classes\\Directory differs from before the install"
  diff "$pristine/path" <(path_entries) || fail "PATH entries differ from before the install"
  [ -z "$(installed_versions)" ] || fail "still registered: $(installed_versions)"
  ! grep -q '^    ' <<<"$(reg_tree 'HKLM\Software\Classes\Installer')" ||
    fail "Windows Installer still holds values of a product"
}

# The files of a folder after a run, with the bytes of each but log.txt.
folder_result() {
  (cd "$1" && find . -type f ! -name log.txt | LC_ALL=C sort | xargs -d '\n' sha256sum 2>/dev/null)
}

# What a copy of EXAMPLES/TOOL holds after the installed TOOL ran inside it.
reference_result() {
  local tool=$1 folder="$work/reference-$1"
  rm -rf "$folder"
  cp -R "$examples/$tool" "$folder"
  (cd "$folder" && wine "${install_dir_win}quenvo_converter_$tool.exe" >/dev/null)
  folder_result "$folder"
}

window_of() {
  local found
  found=$(xdotool search --name "^quenvo_converter_$1\$" 2>/dev/null) || true
  head -n 1 <<<"$found"
}

# The window WINDOW of TOOL, done with its run, must wait for Enter and
# close on it.
close_with_enter() {
  local label=$1 tool=$2 window=$3 deadline
  if [ -z "$window" ]; then
    fail "$label: no window titled quenvo_converter_$tool"
    return
  fi
  sleep 2  # done: the window must stay, waiting for Enter
  [ -n "$(window_of "$tool")" ] || fail "$label: the window closed without waiting for Enter"
  # Keys reach the window Wine takes for the active one, so click it first.
  xdotool mousemove --window "$window" 50 50 click 1 sleep 0.3 key Return 2>/dev/null
  deadline=$((SECONDS + 10))
  while [ -n "$(window_of "$tool")" ] && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
  [ -z "$(window_of "$tool")" ] || fail "$label: the window stayed after Enter"
}

# The command of TOOL's menu entry on a folder, with %V replaced by TARGET.
menu_command_for() {
  local tool=$1 target=$2 command
  command=$(reg_value "HKLM\\Software\\Classes\\Directory\\shell\\quenvo.$tool\\command")
  printf '%s' "${command//%V/"$target"}"
}

# The agenda menu command on a folder whose run fails, as an import file
# cannot be written (a folder has its name): the window, which holds the only
# copy of the error report, waits for Enter (without a time limit, which the
# run's own tests show) and closes on it.
run_menu_command_that_fails() {
  local folder="$work/Lohn mit Fehler" window="" deadline label="agenda, a run that fails"
  cp -R "$examples/agenda" "$folder"
  mkdir "$folder/Fehlzeiten_Zusammenfassung_510042_11_2023.csv"
  menu_command_for agenda "$(windows_path "$folder")" > "$work/command"
  mkdir -p "$work/elsewhere"
  local started=0
  wine "$run_as_explorer" "$(windows_path "$work/command")" "$(windows_path "$work/elsewhere")" ||
    started=$?
  [ "$started" = 0 ] || fail "$label: the command ended with status $started"
  deadline=$((SECONDS + 30))
  until [ -n "$window" ] && grep -q "Writing to file Fehlzeiten_Zusammenfassung_510042" \
          "$folder/log.txt" 2>/dev/null || [ $SECONDS -ge $deadline ]; do
    sleep 0.1
    window=$(window_of agenda)
  done
  close_with_enter "$label" agenda "$window"
  [ -d "$folder/Fehlzeiten_Zusammenfassung_510042_11_2023.csv" ] ||
    fail "$label: the folder in the way is gone"
  [ -z "$(find "$folder" -name '*.tmp')" ] || fail "$label: a .tmp file was left"
}

# Runs the menu command of TOOL under KIND (shell: on a folder; Background:
# inside an open folder) on a folder of its examples reached as PLACE
# (folder: by its path, whose name has spaces, umlauts and "&"; root: as the
# root of a drive of its own), as Explorer would: %V replaced by the folder,
# a working folder of its own. The tool's window must wait for Enter after
# converting the folder, and close on Enter.
# The reference must be in $work/reference-TOOL.result.
run_menu_command() {
  local tool=$1 kind=$2 place=$3 folder="$work/Lohn & Gehalt für $1 ($3)" target
  local label="$tool, $kind, $place" expected
  expected=$(cat "$work/reference-$tool.result")
  cp -R "$examples/$tool" "$folder"
  if [ "$place" = root ]; then
    ln -sfn "$folder" "$prefix/dosdevices/q:"
    target='Q:\'
  else
    target=$(windows_path "$folder")
  fi
  local command
  command=$(reg_value "HKLM\\Software\\Classes\\Directory\\$kind\\quenvo.$tool\\command")
  printf '%s' "${command//%V/"$target"}" > "$work/command"
  mkdir -p "$work/elsewhere"
  local window="" deadline started=0
  wine "$run_as_explorer" "$(windows_path "$work/command")" "$(windows_path "$work/elsewhere")" ||
    started=$?
  if [ "$started" != 0 ]; then
    fail "$label: the command ended with status $started"
  else
    deadline=$((SECONDS + 30))
    until [ -n "$window" ] && [ "$(folder_result "$folder")" = "$expected" ] ||
          [ $SECONDS -ge $deadline ]; do
      sleep 0.1
      window=$(window_of "$tool")
    done
  fi
  close_with_enter "$label" "$tool" "$window"
  diff <(echo "$expected") <(folder_result "$folder") ||
    fail "$label: the folder is not converted as by a run inside it"
  [ -f "$folder/log.txt" ] || fail "$label: no log.txt in the folder"
  [ -z "$(ls -A "$work/elsewhere")" ] || fail "$label: files written outside the folder"
  rm -f "$prefix/dosdevices/q:"
}

case "$step" in
FreshPrefix)
  stop_wine
  rm -rf "$prefix" "$pristine"
  wine wineboot -i >/dev/null 2>&1
  mkdir "$pristine" "$tools_dir"
  rm -rf "$locales"
  mkdir "$locales"
  localedef -i ru_RU -f UTF-8 "$locales/ru_RU.UTF-8" || fail "localedef could not make ru_RU.UTF-8"
  drive_c_files > "$pristine/files"
  menu_keys > "$pristine/menu"
  path_entries > "$pristine/path"
  [ -s "$pristine/path" ] || fail "no system PATH in the fresh prefix"
  ;;

InstallsSilently)
  # The installer's text reaches the registry through the installer's code
  # page, not through the machine's (Russian: 1251).
  LOCPATH="$locales" QUENVO_WINE_LOCALE=ru_RU.UTF-8 expect_msiexec 0 i "$msi"
  check_installed "$(version_of "$msi")" "$msi"
  ;;

MenuEntriesInRegistry)
  check_menu_entries "$install_dir_win"
  ;;

MenuCommandsConvertTheFolder)
  stop_wine  # the running Wine programs would keep a desktop without a display
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$work/display")"
  for tool in agenda lodas; do reference_result "$tool" > "$work/reference-$tool.result"; done
  run_menu_command agenda shell folder
  run_menu_command agenda 'Background\shell' root
  run_menu_command lodas shell folder
  run_menu_command lodas 'Background\shell' root
  run_menu_command_that_fails
  ;;

GuideInStartMenu)
  check_guide_entry "$install_dir_win"
  ;;

InstallFolderOnPath)
  check_path_entry "$install_dir_win"
  reference=$(reference_result agenda)
  cp -R "$examples/agenda" "$work/exports"
  (cd "$work/exports" && wine cmd /d /c quenvo_converter_agenda >/dev/null) ||
    fail "quenvo_converter_agenda from a command prompt ended with status $?"
  [ "$(folder_result "$work/exports")" = "$reference" ] ||
    fail "quenvo_converter_agenda from a command prompt did not convert the folder"
  ;;

DetectionRuleHolds)
  version=$(version_of "$msi")
  product_code=$(msiinfo export "$msi" Property | tr -d '\r' | sed -n 's/^ProductCode\t//p')
  [ "$(notes_product_code)" = "$product_code" ] ||
    fail "IT's notes give the product code '$(notes_product_code)', the package has $product_code"
  key="$uninstall_key\\$product_code"
  [ "$(reg_value "$key" DisplayVersion)" = "$version" ] ||
    fail "$key holds DisplayVersion '$(reg_value "$key" DisplayVersion)', expected $version"
  for tool in agenda lodas; do
    [ "$(file_version "$install_dir/quenvo_converter_$tool.exe")" = "$version.0" ] ||
      fail "the installed quenvo_converter_$tool.exe has the file version" \
           "$(file_version "$install_dir/quenvo_converter_$tool.exe"), expected $version.0"
  done
  ;;

InstallingAgainChangesNothing)
  expect_msiexec 0 i "$msi"
  check_installed "$(version_of "$msi")" "$msi"
  check_path_entry "$install_dir_win"
  ;;

UninstallLeavesNothing)
  expect_msiexec 0 x "$(notes_product_code)"
  check_nothing_left
  expect_msiexec 1605 x "$(notes_product_code)"
  # Wine takes the PATH entry off even when the package does not ask for it
  # ("-" in the name of its Environment row), so the row is read as well.
  msiinfo export "$msi" Environment | tr -d '\r' |
    awk -F '\t' '$1 == "PATH" && $2 ~ /-/ { found = 1 } END { exit !found }' ||
    fail "the package does not take its PATH entry off on uninstall"
  ;;

UpgradeReplacesOlderAndRefusesDowngrade)
  expect_msiexec 0 i "$older_msi"
  check_installed "$(version_of "$older_msi")" "$older_msi"
  expect_msiexec 0 i "$msi"
  check_installed "$(version_of "$msi")" "$msi"
  check_path_entry "$install_dir_win"
  expect_msiexec 1603 i "$older_msi"
  # Refused for the newer product found. Wine's log leaves out the message,
  # so it is looked up in the package: the launch condition that fails.
  product_code=$(msiinfo export "$msi" Property | tr -d '\r' | sed -n 's/^ProductCode\t//p')
  grep -qF "WIX_DOWNGRADE_DETECTED = $product_code" "$work/msiexec.log" ||
    fail "the older version was not refused for the newer one installed"
  conditions=$(msiinfo export "$older_msi" LaunchCondition | tr -d '\r')
  message="Eine neuere Version von quenvo converter ist bereits installiert."
  grep -qF "NOT WIX_DOWNGRADE_DETECTED"$'\t'"$message" <<<"$conditions" ||
    fail "the older package does not give the reason for refusing it"
  check_installed "$(version_of "$msi")" "$msi"
  expect_msiexec 0 x "$msi"
  check_nothing_left
  ;;

OtherFolderRepairedAndRemoved)
  expect_msiexec 0 i "$msi" "INSTALLDIR=$other_dir_win"
  check_installed "$(version_of "$msi")" "$msi" "$other_dir"
  [ ! -e "$install_dir" ] || fail "$install_dir was made as well"
  check_menu_entries "$other_dir_win"
  check_path_entry "$other_dir_win"
  check_guide_entry "$other_dir_win"
  [ "$(reg_value "$remembered_key" InstallDir)" = "$other_dir_win" ] ||
    fail "$remembered_key holds InstallDir '$(reg_value "$remembered_key" InstallDir)'"
  # A repair without INSTALLDIR puts back a program and a menu entry there.
  # Wine's msiexec /f takes no package (1605) and ignores a product code, so
  # the repair is asked for by the properties that /famus sets on Windows.
  rm "$other_dir/quenvo_converter_lodas.exe"
  wine reg delete 'HKLM\Software\Classes\Directory\shell\quenvo.lodas' /f >/dev/null
  expect_msiexec 0 i "$msi" REINSTALL=ALL REINSTALLMODE=amus
  check_installed "$(version_of "$msi")" "$msi" "$other_dir"
  [ ! -e "$install_dir" ] || fail "the repair made $install_dir"
  check_menu_entries "$other_dir_win"
  check_path_entry "$other_dir_win"
  expect_msiexec 0 x "$msi"
  check_nothing_left
  ;;

OtherFolderKeptOnUpgrade)
  expect_msiexec 0 i "$older_msi" "INSTALLDIR=$other_dir_win"
  check_installed "$(version_of "$older_msi")" "$older_msi" "$other_dir"
  expect_msiexec 0 i "$msi"
  check_installed "$(version_of "$msi")" "$msi" "$other_dir"
  [ ! -e "$install_dir" ] || fail "the upgrade made $install_dir"
  check_menu_entries "$other_dir_win"
  check_path_entry "$other_dir_win"
  check_guide_entry "$other_dir_win"
  expect_msiexec 0 x "$(notes_product_code)"
  check_nothing_left
  # A folder given on the command line wins over the one remembered.
  expect_msiexec 0 i "$older_msi" "INSTALLDIR=$other_dir_win"
  expect_msiexec 0 i "$msi" "INSTALLDIR=$install_dir_win"
  check_installed "$(version_of "$msi")" "$msi"
  [ ! -e "$other_dir" ] || fail "the upgrade to another folder left $other_dir"
  check_menu_entries "$install_dir_win"
  check_path_entry "$install_dir_win"
  expect_msiexec 0 x "$msi"
  check_nothing_left
  ;;

*)
  echo "unknown step $step" >&2
  exit 2
  ;;
esac
exit "$status"
