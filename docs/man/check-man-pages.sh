#!/usr/bin/env bash
# Checks the built man pages: groff and man format them without a warning, and
# each names every command and option its program's --help lists, so help and
# pages cannot drift apart.
#   check-man-pages.sh MAN_DIR SOURCE_DIR PHONEBOOK PHONEBOOK_DB
set -uo pipefail
man_dir=$1 source_dir=$2 phonebook=$3 phonebook_db=$4
failed=0
fail() { echo "FAIL: $*"; failed=1; }

for page in phonebook.1 phonebook-db.1; do
  built=$man_dir/$page
  [[ -s $built ]] || { fail "$built was not built"; continue; }
  warnings=$(groff -ww -z -man "$built" 2>&1)
  [[ -z $warnings ]] || fail "groff -ww -z on $page: $warnings"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$built" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "man -l on $page: $warnings"
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$built" 2>/dev/null | col -b)
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES EXAMPLES; do
    grep -qx "$section" <<<"$text" || fail "$page has no $section section"
  done
done

# The options a help text lists, one per line: --help, --version, ...
options_of() { grep -E '^  +-' | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u; }

# A name the page's source sets in bold, as scdoc marks commands and options.
in_page() { grep -qF -- "*$2*" "$source_dir/$1.scd"; }

for option in $("$phonebook" --help | options_of); do
  in_page phonebook.1 "$option" || fail "phonebook(1) does not name $option"
done
for option in $("$phonebook_db" --help | options_of); do
  in_page phonebook-db.1 "$option" || fail "phonebook-db(1) does not name $option"
done
commands=$("$phonebook_db" --help | sed -n '/^Commands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }')
[[ -n $commands ]] || fail "phonebook-db --help lists no commands"
for command in $commands; do
  grep -qE "^\*$command\*" "$source_dir/phonebook-db.1.scd" || fail "phonebook-db(1) has no entry for $command"
  for option in $("$phonebook_db" "$command" --help | options_of); do
    in_page phonebook-db.1 "$option" || fail "phonebook-db(1) does not name $option of $command"
  done
done

((failed == 0)) && echo "man pages: clean, and naming every command and option of --help"
exit $failed
