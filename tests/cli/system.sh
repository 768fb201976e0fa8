#!/usr/bin/env bash
# hostkit os, run and svc. The services live on a private bus with a fake service manager, never
# the machine's own.
set -u
tool="$1"
tests=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "FAIL: $*"; exit 1; }
dir=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done; rm -rf "$dir"; }
trap cleanup EXIT

# os: the name from os-release (a fixture), the build line and the host name.
printf 'PRETTY_NAME="Fixture OS 1"\nVARIANT=Server\n' >"$dir/os-release"
out=$(HOSTKIT_OS_RELEASE="$dir/os-release" "$tool" os) || fail "os"
echo "$out" | grep -qx 'system: Fixture OS 1 Server ' || fail "os system line: $out"
echo "$out" | grep -qE '^build: \S+ \(Build [0-9]+\) $' || fail "os build line: $out"
echo "$out" | grep -qE '^host: [A-Z0-9-]{0,15}$' || fail "os host line: $out"
HOSTKIT_OS_RELEASE="$dir/none" "$tool" os >/dev/null 2>&1; [ $? -eq 1 ] || fail "os without os-release should exit 1"

# run: the program path keeps its space, the rest is split by the Windows rules.
mkdir -p "$dir/My Tools"
printf '#!/bin/sh\nfor a in "$@"; do printf "[%%s]" "$a"; done > "%s/args"\n' "$dir" >"$dir/My Tools/run"
chmod +x "$dir/My Tools/run"
"$tool" run "\"$dir/My Tools/run\" a \"b c\" d\\\"e" --wait || fail "run --wait"
[ "$(cat "$dir/args")" = '[a][b c][d"e]' ] || fail "run arguments: $(cat "$dir/args")"
"$tool" run "$dir/missing" 2>/dev/null; [ $? -eq 1 ] || fail "run of a missing program should exit 1"
"$tool" run 2>/dev/null; [ $? -eq 2 ] || fail "run without COMMANDLINE should exit 2"

# autostart: the entry of this tool, in folders of this test.
(
  export HOSTKIT_STATE_DIR="$dir/state" XDG_CONFIG_HOME="$dir/config" HOSTKIT_AUTOSTART_DIR="$dir/xdg-autostart"
  "$tool" autostart on || fail "autostart on"
  grep -q "^Exec=.*hostkit autostart on$" "$dir/xdg-autostart/Tarvek.desktop" || fail "autostart entry: $(cat "$dir/xdg-autostart/Tarvek.desktop")"
  "$tool" autostart off || fail "autostart off"
  grep -qx 'Hidden=true' "$dir/xdg-autostart/Tarvek.desktop" || fail "autostart off leaves the entry hidden"
  "$tool" autostart maybe 2>/dev/null; [ $? -eq 2 ] || fail "autostart maybe should exit 2"
) || exit 1

# svc on a private bus.
cat >"$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN" "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>system</type><listen>unix:dir=$dir</listen><auth>EXTERNAL</auth>
<policy context="default"><allow user="*"/><allow own="*"/><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/></policy></busconfig>
CONF
dbus-daemon --config-file="$dir/bus.conf" --nofork --print-address=1 >"$dir/address" 2>/dev/null &
pids+=($!)
for _ in $(seq 300); do [ -s "$dir/address" ] && break; sleep 0.1; done
[ -s "$dir/address" ] || fail "no private bus"
DBUS_SYSTEM_BUS_ADDRESS=$(head -n1 "$dir/address")
export DBUS_SYSTEM_BUS_ADDRESS DBUS_SESSION_BUS_ADDRESS="$DBUS_SYSTEM_BUS_ADDRESS"
mkdir "$dir/units"
export HOSTKIT_UNIT_DIR="$dir/units"
env -u PYTHONPATH /usr/bin/python3 -m dbusmock --system --template "$tests/system/fake_systemd.py" \
  -p "{\"unit_dir\": \"$dir/units\"}" >/dev/null 2>&1 &
pids+=($!)
up=no
for _ in $(seq 300); do
  if dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.systemd1 2>/dev/null | grep -q 'boolean true'; then
    up=yes; break
  fi
  sleep 0.1
done
[ $up = yes ] || fail "no fake service manager"

"$tool" svc install app "/bin/sleep 60" --display App --start demand --description "An app" || fail "svc install"
grep -qx 'Description=An app' "$dir/units/app.service" || fail "unit file description"
"$tool" svc install app "/bin/true" 2>/dev/null; [ $? -eq 1 ] || fail "installing an existing service should exit 1"
[ "$("$tool" svc status app)" = stopped ] || fail "status stopped"
"$tool" svc start app --timeout 100 || fail "svc start"
[ "$("$tool" svc status app)" = running ] || fail "status running"
"$tool" svc start app --timeout 100 2>/dev/null; [ $? -eq 1 ] || fail "starting a running service should exit 1"
"$tool" svc stop app --timeout 100 || fail "svc stop"
"$tool" svc remove app --timeout 100 || fail "svc remove"
[ ! -e "$dir/units/app.service" ] || fail "unit file left after remove"
"$tool" svc status app 2>/dev/null; [ $? -eq 1 ] || fail "status of a removed service should exit 1"

"$tool" svc install app 2>/dev/null; [ $? -eq 2 ] || fail "install without COMMAND should exit 2"
"$tool" svc install app /bin/true --start sometimes 2>/dev/null; [ $? -eq 2 ] || fail "bad --start should exit 2"
"$tool" svc start app --timeout soon 2>/dev/null; [ $? -eq 2 ] || fail "bad --timeout should exit 2"
"$tool" svc status app --timeout 5 2>/dev/null; [ $? -eq 2 ] || fail "--timeout on status should exit 2"
echo ok
