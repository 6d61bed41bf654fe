#!/usr/bin/env bash
# check_sync_units.sh BUILD_DIR
# The sync's systemd user units as installed: systemd-analyze verify finds
# nothing to say of them, and the service's command, run directly as the
# service runs it (no systemd is running here), tells the person once, in a
# desktop notification, when the server has not been reached for a day, in
# Persian under a Persian locale. The notifications go to Debian's dunst on
# an Xvfb and a session bus of the test's own, whose rule for every
# notification writes down what it showed.
set -euo pipefail
build_dir=$1
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "PASS: $*"; }
expect() { # WHAT EXPECTED ACTUAL
  if [[ $3 == "$2" ]]; then pass "$1"; else fail "$1: expected"$'\n'"$2"$'\n'"got"$'\n'"$3"; fi
}

# Installed under a prefix of its own, so that the paths the units name are
# there for systemd-analyze to look at.
prefix=$work/prefix
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
units=$prefix/lib/systemd/user
mkdir -m 700 "$work/runtime"
if said=$(cd "$units" && MANPATH=$prefix/share/man XDG_RUNTIME_DIR=$work/runtime \
          systemd-analyze verify --user ./phonebook-sync.service ./phonebook-sync.timer 2>&1); then
  [[ -z $said ]] && pass "systemd-analyze verify" || fail "systemd-analyze verify said: $said"
else
  fail "systemd-analyze verify: $said"
fi
grep -qx 'OnStartupSec=1min' "$units/phonebook-sync.timer" && grep -qx 'OnUnitActiveSec=15min' "$units/phonebook-sync.timer" \
  && pass "the timer runs at login and every 15 minutes" || fail "the timer's times"

# --- The service's command, as the service runs it.
exec_start=$(sed -n 's/^ExecStart=//p' "$units/phonebook-sync.service")
working_dir=$(sed -n 's/^WorkingDirectory=//p' "$units/phonebook-sync.service")
read -r -a command <<<"$exec_start"
[[ ${command[0]} == "$prefix/bin/phonebook-db" ]] && pass "ExecStart names the installed tool" \
  || fail "ExecStart=$exec_start"

# A display and a session bus of the test's own, dunst on them.
Xvfb -displayfd 3 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
dbus-daemon --session --nofork --print-address=4 4>"$work/bus" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/bus ]] && break; sleep 0.1; done
export DBUS_SESSION_BUS_ADDRESS=$(head -1 "$work/bus")
shown=$work/shown
cat >"$work/record.sh" <<END
#!/bin/sh
# dunst runs this for every notification it shows: appname summary body icon urgency
printf '%s|%s|%s\n' "\$1" "\$2" "\$3" >>"$shown"
END
chmod +x "$work/record.sh"
cat >"$work/dunstrc" <<END
[global]
    font = DejaVu Sans 10
[record]
    summary = "*"
    script = $work/record.sh
END
dunst -config "$work/dunstrc" 2>"$work/dunst.log" &
pids+=($!)
for _ in $(seq 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    string:org.freedesktop.Notifications 2>/dev/null | grep -q 'boolean true' && break
  sleep 0.1
done

# A phone book set up for a sync with a server that does not answer.
home=$work/home
mkdir -p "$home/.config/phonebook" "$home/.local/share/phonebook"
"$prefix/bin/phonebook-db" create "$home/.local/share/phonebook" >/dev/null
printf 'url=http://127.0.0.1:9/alice/contacts/\n' >"$home/.config/phonebook/sync.conf"
state=$home/.local/state/phonebook/sync-attention
service() { # LANG: runs the service's command; what it said and its exit code
  (cd "$working_dir" && env -i HOME="$home" PATH=/usr/bin:/bin DISPLAY="$DISPLAY" \
     DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" LANG="$1" "${command[@]}" 2>&1) && echo "exit 0" || echo "exit $?"
}
settle() { sleep 1; } # dunst runs its script after showing
seed() { mkdir -p "${state%/*}"; printf 'last-reached=%s\nfailing-since=\ntold-unreachable=0\ntold-password=0\n' "$1" >"$state"; }

: >"$shown"
seed "$(date -u -d '-2 hours' +%FT%TZ)"
said=$(service C.UTF-8)
[[ $said == *"exit 1" ]] && pass "a server not reached fails the service" || fail "service: $said"
settle
expect "not reached for two hours: no notification" "" "$(cat "$shown")"

seed "$(date -u -d '-2 days' +%FT%TZ)"
service C.UTF-8 >/dev/null
settle
summary=$(cut -d'|' -f2 "$shown")
expect "not reached for a day: one notification" "Phone book: the server cannot be reached" "$summary"
grep -q "127.0.0.1 has not answered since" "$shown" && pass "it names the server" || fail "body: $(cat "$shown")"
service C.UTF-8 >/dev/null
settle
expect "told once: the next failing sync is silent" "1" "$(wc -l <"$shown")"

: >"$shown"
seed "$(date -u -d '-3 days' +%FT%TZ)"
service fa_IR.UTF-8 >/dev/null
settle
expect "under a Persian locale, in Persian" "دفترچه تلفن|دفترچه تلفن: سرور در دسترس نیست" "$(cut -d'|' -f1,2 "$shown")"

if ((failures)); then
  echo "dunst said:" >&2; cat "$work/dunst.log" >&2
  echo "$failures sync unit checks failed" >&2
  exit 1
fi
echo "sync unit checks passed"
