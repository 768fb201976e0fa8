#!/usr/bin/env bash
# hostkit text: splitting, versions, identifiers and dates from the command line.
set -u
tool="$1"
fail() { echo "FAIL: $*"; exit 1; }

[ "$("$tool" text split ',a,,b::c,' ',')" = $'a\nb::c' ] || fail "split"
[ "$("$tool" text split 'x::y:z' '::')" = $'x\ny:z' ] || fail "split at a string"
[ "$("$tool" text tokens 'a, b;;c' ', ;')" = $'a\nb\nc' ] || fail "tokens"
[ "$("$tool" text split 'é,ü' ',')" = $'é\nü' ] || fail "split keeps UTF-8"
[ "$("$tool" text version 1.2.10.0 1.2.9.0)" = newer ] || fail "version newer"
[ "$("$tool" text version 1.0.0.0 1.0.0.0)" = equal ] || fail "version equal"
"$tool" text version 1.2.3 1.2.3.4 >/dev/null 2>&1; [ $? -eq 1 ] || fail "invalid version should exit 1"
"$tool" text guid | grep -qE '^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$' || fail "guid"
[ "$("$tool" text date 2024/5/7 /)" = 2024-05-07 ] || fail "date"
"$tool" text date 2024-02-30 - >/dev/null 2>&1; [ $? -eq 1 ] || fail "impossible date should exit 1"
"$tool" text date | grep -qE '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}$' || fail "date now"
"$tool" text >/dev/null 2>&1; [ $? -eq 2 ] || fail "no operation should exit 2"
"$tool" text split onlyone >/dev/null 2>&1; [ $? -eq 2 ] || fail "missing argument should exit 2"
echo ok
