#!/usr/bin/env bash
# hostkit ini: get, set, keys, sections and erase on a temporary INI file.
set -u
tool="$1"
fail() { echo "FAIL: $*"; exit 1; }
dir=$(mktemp -d); trap 'rm -rf "$dir"' EXIT
f="$dir/app.ini"
printf '; kept\r\n[Main]\r\nName = one\r\n' >"$f"

"$tool" ini set "$f" main name two || fail "set"
"$tool" ini set "$f" Main Port 1433 || fail "set new key"
"$tool" ini set "$f" Other k 'v w' || fail "set new section"
[ "$("$tool" ini get "$f" MAIN NAME)" = two ] || fail "get"
[ "$("$tool" ini get "$f" Other k)" = 'v w' ] || fail "get with a space"
[ "$("$tool" ini keys "$f" main)" = $'Name\nPort' ] || fail "keys"
[ "$("$tool" ini sections "$f")" = $'Main\nOther' ] || fail "sections"
head -c 8 "$f" | cmp -s - <(printf '; kept\r\n') || fail "comment and CR LF kept"
"$tool" ini get "$f" Main missing >/dev/null 2>&1; [ $? -eq 1 ] || fail "missing key should exit 1"
[ "$("$tool" ini get "$f" Main missing --default dflt)" = dflt ] || fail "--default"
"$tool" ini set "$f" Main Name $'x\nPassword=planted' 2>/dev/null; [ $? -eq 1 ] || fail "line break should be refused"
[ "$("$tool" ini get "$f" Main Name)" = two ] || fail "refused write changed the file"
"$tool" ini erase "$f" other || fail "erase"
[ "$("$tool" ini sections "$f")" = Main ] || fail "erase removed the section"
[ -z "$("$tool" ini sections "$dir/none.ini")" ] || fail "sections of a missing file"
"$tool" ini get "$f" Main >/dev/null 2>&1; [ $? -eq 2 ] || fail "missing argument should exit 2"
"$tool" ini keys "$f" Main --default x >/dev/null 2>&1; [ $? -eq 2 ] || fail "--default outside get should exit 2"
echo ok
