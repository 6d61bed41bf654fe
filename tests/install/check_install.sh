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
exec_line=$(sed -n '0,/^Exec=/s/^Exec=\(.*\) %f$/\1/p' "$desktop")
if [[ $exec_line == /usr/libexec/phonebook/phonebook-launcher && -x $work/root$exec_line ]]; then
  pass "Exec names the installed launcher"
else
  fail "Exec=$exec_line is not the installed launcher"
fi
# A vCard file opens with it (not CSV: the phone book does not claim every
# spreadsheet), and its two actions run the launcher.
expect_line() { grep -qxF -- "$2" "$desktop" && pass "$1" || fail "$1: no line $2"; }
expect_line "the entry takes vCard files" "MimeType=text/vcard;text/x-vcard;"
expect_line "the entry names its actions" "Actions=print-directory;sync-now;"
expect_line "printing the directory runs the launcher" "Exec=/usr/libexec/phonebook/phonebook-launcher --print-directory"
expect_line "syncing now runs the launcher" "Exec=/usr/libexec/phonebook/phonebook-launcher --sync-now"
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

# --- A vCard file opened with the entry: the dry run's summary in a yes-or-no
# question, then the import into the menu's phone book and the program.
contacts=$work/contacts.vcf
printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nN:Alavi;Ali;;;\r\nTEL:0912 123 4567\r\nEND:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nN:Bahrami;Babak;;;\r\nTEL:0935\r\nEND:VCARD\r\n' >"$contacts"
opened=$work/opened/phonebook/bank.db
mkdir -p "$work/opened/phonebook" && "$usr/bin/phonebook-db" create "$work/opened/phonebook" >/dev/null
entries() { "$usr/bin/phonebook-db" export --format csv - "$1" 2>/dev/null | tail -n +2 | tr -d '\r'; }
expect "answered no, the file is not imported" \
  "question: Import the contacts in contacts.vcf into the phone book? would add 2 entries from 2 cards to $opened" \
  "$(started "$work" env XDG_DATA_HOME="$work/opened" PHONEBOOK_PROBE_ANSWER=no "$work/root$exec_line" "$contacts")"
[[ -z $(entries "$opened") ]] || fail "answered no, the file was imported all the same"
expect "answered yes, it is imported and the program started" \
  "question: Import the contacts in contacts.vcf into the phone book? would add 2 entries from 2 cards to $opened
shown mainform" \
  "$(started "$work" env XDG_DATA_HOME="$work/opened" "$work/root$exec_line" "$contacts")"
expect "the entries are in the menu's phone book" "09121234567,Ali,Alavi,
0935,Babak,Bahrami," "$(entries "$opened")"
printf 'BEGIN:VCARD\r\nVERSION:5.0\r\nN:X;Y;;;\r\nEND:VCARD\r\n' >"$work/bad.vcf"
before=$(sha256sum <"$opened")
expect "a file that cannot be imported is named with its reason" \
  "message: bad.vcf cannot be imported: would add 0 entries from 0 cards to $opened; would skip 1 card that could not be read (line 2: vCard version 5.0 is not one this program reads (2.1, 3.0, 4.0)) Nothing was written.
exit 1" \
  "$(started "$work" env XDG_DATA_HOME="$work/opened" "$work/root$exec_line" "$work/bad.vcf")"
[[ $(sha256sum <"$opened") == "$before" ]] || fail "a file that cannot be imported changed the phone book"
expect "a file the tool cannot read is named with the tool's reason" \
  "message: gone.vcf cannot be imported: $work/gone.vcf could not be opened (No such file or directory) Nothing was written.
exit 1" \
  "$(started "$work" env XDG_DATA_HOME="$work/opened" "$work/root$exec_line" "$work/gone.vcf")"
[[ $(sha256sum <"$opened") == "$before" ]] || fail "a refused file changed the phone book"

# --- The entry's actions. Printing writes the directory into the documents
# folder xdg-user-dirs names and hands it to xdg-open (here a stand-in that
# says what it was given).
mkdir -p "$work/home2/config" "$work/home2/Papers" "$work/bin"
printf 'XDG_DOCUMENTS_DIR="$HOME/Papers"\n' >"$work/home2/config/user-dirs.dirs"
printf '#!/bin/sh\necho "xdg-open $*" >>"%s"\n' "$work/xdg-open.said" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
printed=$work/home2/Papers/"Phone book $(date +%F).pdf"
expect "print the directory shows no box" "" \
  "$(started "$work" env HOME="$work/home2" XDG_CONFIG_HOME="$work/home2/config" XDG_DATA_HOME="$work/opened" \
     PATH="$work/bin:$PATH" "$work/root/usr/libexec/phonebook/phonebook-launcher" --print-directory)"
[[ -s $printed ]] && pass "the directory is in the documents folder" || fail "no $printed"
for _ in $(seq 50); do [[ -s $work/xdg-open.said ]] && break; sleep 0.1; done # xdg-open is started, not waited for
expect "and opened with xdg-open" "xdg-open $printed" "$(cat "$work/xdg-open.said" 2>/dev/null)"
expect "a second print does not write over the first" "" \
  "$(started "$work" env HOME="$work/home2" XDG_CONFIG_HOME="$work/home2/config" XDG_DATA_HOME="$work/opened" \
     PATH="$work/bin:$PATH" "$work/root/usr/libexec/phonebook/phonebook-launcher" --print-directory)"
[[ -s ${printed%.pdf}" (2).pdf" ]] && pass "the second is named (2)" || fail "no second directory"
said=$(started "$work" env HOME="$work/home2" XDG_CONFIG_HOME="$work/home2/config" XDG_DATA_HOME="$work/opened" \
       "$work/root/usr/libexec/phonebook/phonebook-launcher" --sync-now)
[[ $said == "message: The phone book could not be synced: no sync has been set up"* ]] \
  && pass "sync now, with none set up, says how to set one up" || fail "sync now with none set up: $said"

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
