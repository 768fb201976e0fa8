#!/usr/bin/env bash
# hostkit net: MAC and IPv4 addresses, name resolution (localhost only), address checks.
set -u
tool="$1"
fail() { echo "FAIL: $*"; exit 1; }

"$tool" net check-ip 192.168.1.10 || fail "check-ip of an address should exit 0"
"$tool" net check-ip 192.168.1; [ $? -eq 1 ] || fail "check-ip of three parts should exit 1"
"$tool" net check-ip 255.255.255.255; [ $? -eq 1 ] || fail "check-ip of 255.255.255.255 should exit 1"
"$tool" net check-ip >/dev/null 2>&1; [ $? -eq 2 ] || fail "check-ip without TEXT should exit 2"

[ "$("$tool" net ips localhost)" = 127.0.0.1 ] || fail "ips localhost"

macs=$("$tool" net macs)
rc=$?
if [ $rc -eq 0 ]; then
  echo "$macs" | grep -qE '^[0-9A-F]{2}(-[0-9A-F]{2}){5}(,[0-9A-F]{2}(-[0-9A-F]{2}){5})*$' || fail "macs form: $macs"
else
  [ $rc -eq 1 ] || fail "macs exit $rc"
fi

"$tool" net ips a b >/dev/null 2>&1; [ $? -eq 2 ] || fail "two hosts should exit 2"
"$tool" net nothing >/dev/null 2>&1; [ $? -eq 2 ] || fail "unknown operation should exit 2"
echo ok
