#!/usr/bin/env bash
# check_install.sh SOURCE_DIR BUILD_DIR PROBE
# Installs the build into a DESTDIR under /usr as the package does (stripped),
# checks the menu entry and the AppStream description with their validators,
# checks that nothing installed points back at the source or build folder, and
# starts the installed program and the menu's launcher offscreen, with the
# probe preloaded, until the main window is shown, and with no display.
set -euo pipefail
source_dir=$1
build_dir=$2
probe=$3
id=org.example.phonebook

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "PASS: $*"; }

DESTDIR=$work/root cmake --install "$build_dir" --prefix /usr --strip >/dev/null
usr=$work/root/usr

# --- The validators: silence is the only pass (desktop-file-validate exits 0
# on warnings; appstreamcli fails on warnings and errors).
desktop=$usr/share/applications/$id.desktop
if said=$(desktop-file-validate "$desktop" 2>&1) && [[ -z $said ]]; then
  pass "desktop-file-validate"
else
  fail "desktop-file-validate: $said"
fi
if said=$(appstreamcli validate --no-net "$usr/share/metainfo/$id.metainfo.xml" 2>&1); then
  pass "appstreamcli validate: $(tail -1 <<<"$said")"
else
  fail "appstreamcli validate: $said"
fi
if said=$(appstreamcli validate-tree --no-net "$work/root" 2>&1); then
  pass "appstreamcli validate-tree"
else
  fail "appstreamcli validate-tree: $said"
fi

# --- The menu entry starts the installed launcher, and its icon is there.
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
if [[ $exec_line == /usr/libexec/phonebook/phonebook-launcher && -x $work/root$exec_line ]]; then
  pass "Exec names the installed launcher"
else
  fail "Exec=$exec_line is not the installed launcher"
fi
icon=$(sed -n 's/^Icon=//p' "$desktop")
for size in scalable/apps/$icon.svg 48x48/apps/$icon.png 64x64/apps/$icon.png 128x128/apps/$icon.png 256x256/apps/$icon.png; do
  if [[ $size == *.png ]] && ! command -v rsvg-convert >/dev/null; then continue; fi
  [[ -s $usr/share/icons/hicolor/$size ]] || fail "no icon hicolor/$size"
done

# --- Nothing points back: no run path, no source or build folder named.
for program in "$usr/bin/phonebook" "$usr/bin/phonebook-db" "$usr/libexec/phonebook/phonebook-launcher"; do
  if readelf -d "$program" | grep -qE 'RPATH|RUNPATH'; then
    fail "$program has a run path: $(readelf -d "$program" | grep -E 'RPATH|RUNPATH')"
  fi
done
for dir in "$(realpath "$source_dir")" "$(realpath "$build_dir")"; do
  if named=$(grep -rlF "$dir" "$work/root"); then
    fail "these name $dir: $named"
  fi
done

# --- The installed README's pictures and other relative links are there.
doc=$usr/share/doc/phonebook
while read -r link; do
  [[ -e $doc/$link ]] || fail "the installed README links $link, which is not installed"
done < <(grep -oE '\]\([^)#:]+\)' "$doc/README.md" | sed -E 's/^\]\((.*)\)$/\1/')
[[ -s $doc/docs/screenshots/list.png ]] && pass "the installed README's pictures are installed beside it"

# --- Started as installed. The probe prints "message: TEXT" for every box
# and "shown TITLE" for the main window, and then closes it.
started() { # DIR COMMAND...: runs COMMAND in DIR offscreen; its report, and its exit code unless 0
  local dir=$1 out
  shift
  if out=$(cd "$dir" && LD_PRELOAD=$probe QT_QPA_PLATFORM=offscreen timeout 60 "$@" 2>>"$work/stderr"); then
    printf '%s' "$out"
  else
    printf '%s\nexit %s' "$out" "$?"
  fi
}
expect() { # WHAT EXPECTED ACTUAL
  if [[ $3 == "$2" ]]; then pass "$1"; else fail "$1: expected"$'\n'"$2"$'\n'"got"$'\n'"$3"; fi
}

mkdir "$work/table"
"$usr/bin/phonebook-db" create "$work/table" >/dev/null
expect "phonebook starts in a folder with a table" "shown mainform" \
  "$(started "$work/table" "$usr/bin/phonebook")"

mkdir "$work/empty"
expect "phonebook in a folder without a table names the menu's phone book, how to reach it, then the command" \
  "message: Table1: \"bank.db\" in $work/empty was not found. The phone book the menu opens is $work/menu/phonebook/bank.db: start Phone Book from the menu, or phonebook in $work/menu/phonebook; phonebook-db takes it when DIR is left out in a folder without bank.db. Create a new, empty phone book there instead with: phonebook-db create \"$work/empty\"
shown mainform" \
  "$(started "$work/empty" env XDG_DATA_HOME="$work/menu" "$usr/bin/phonebook")"
[[ ! -e $work/empty/bank.db ]] || fail "phonebook made a bank.db"

launcher=$usr/libexec/phonebook/phonebook-launcher
made=$work/data/phonebook/bank.db
expect "the launcher's first start makes the table in XDG_DATA_HOME and says where" \
  "message: A new, empty phone book was made for you: $made Everything you add is kept in that file.
shown mainform" \
  "$(started "$work" env XDG_DATA_HOME="$work/data" "$launcher")"
if "$usr/bin/phonebook-db" check "$work/data/phonebook" >/dev/null; then
  pass "the table it made is sound"
else
  fail "the table the launcher made does not pass phonebook-db check"
fi
expect "the launcher's next start only starts" "shown mainform" \
  "$(started "$work" env XDG_DATA_HOME="$work/data" "$launcher")"

mkdir "$work/home"
expect "without XDG_DATA_HOME the table goes to ~/.local/share/phonebook" \
  "message: A new, empty phone book was made for you: $work/home/.local/share/phonebook/bank.db Everything you add is kept in that file.
shown mainform" \
  "$(started "$work" env -u XDG_DATA_HOME HOME="$work/home" "$launcher")"
expect "a relative XDG_DATA_HOME is ignored" "shown mainform" \
  "$(started "$work" env XDG_DATA_HOME=relative HOME="$work/home" "$launcher")"
[[ ! -e $work/relative ]] || fail "the launcher took a relative XDG_DATA_HOME"

touch "$work/a-file"
expect "a phone book folder that cannot be made is reported, and nothing is started" \
  "message: No phone book could be made in $work/a-file/phonebook: The folder $work/a-file/phonebook could not be made.
exit 1" \
  "$(started "$work" env XDG_DATA_HOME="$work/a-file" "$launcher")"

# --- Two launchers at a first start: the one that finds the table made by the
# other between its look and its own making starts the program on that table.
# A copy of the install whose phonebook-db makes the table, as the other
# launcher does, before the real one is asked to.
race=$work/race/usr
mkdir -p "$race/bin" "$race/libexec/phonebook"
cp "$launcher" "$race/libexec/phonebook/"
ln -s "$usr/bin/phonebook" "$race/bin/phonebook"
printf '#!/bin/sh\n"%s" "$@" >/dev/null\nexec "%s" "$@"\n' "$usr/bin/phonebook-db" "$usr/bin/phonebook-db" \
  >"$race/bin/phonebook-db"
chmod +x "$race/bin/phonebook-db"
expect "a launcher whose table another launcher made meanwhile starts the program on it" "shown mainform" \
  "$(started "$work" env XDG_DATA_HOME="$work/race-data" "$race/libexec/phonebook/phonebook-launcher")"

# --- With no display, the menu entry's command and the program each say so in
# one line and exit with status 1, making nothing.
for command in "$work/root$exec_line" "$usr/bin/phonebook"; do
  mkdir "$work/headless"
  said=$(cd "$work/headless" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_DATA_HOME="$work/headless" \
    timeout 60 "$command" 2>&1) && status=0 || status=$?
  expect "${command#"$work/root"} with no display" \
    "phonebook: cannot open a window: no display to connect to (DISPLAY is not set); start it from a desktop session
exit 1" "$said
exit $status"
  [[ -z $(ls -A "$work/headless") ]] || fail "${command#"$work/root"} with no display made $(ls -A "$work/headless")"
  rm -rf "$work/headless"
done

if ((failures)); then
  if [[ -s $work/stderr ]]; then
    echo "what the programs said on standard error:" >&2
    cat "$work/stderr" >&2
  fi
  echo "$failures install checks failed" >&2
  exit 1
fi
echo "install checks passed"
