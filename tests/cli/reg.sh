#!/usr/bin/env bash
# hostkit reg: query, add, delete, export and import on a registry store in a temporary folder.
set -u
tool="$1"
fail() { echo "FAIL: $*"; exit 1; }
dir=$(mktemp -d); trap 'rm -rf "$dir"' EXIT
export HOSTKIT_STATE_DIR="$dir/state" XDG_CONFIG_HOME="$dir/config" HOSTKIT_RUNTIME_DIR="$dir/run" HOSTKIT_CONF="$dir/none.conf"

"$tool" reg add 'HKLM\SOFTWARE\Demo' /v Name /d 'hello world' >/dev/null || fail "add text"
"$tool" reg add 'HKEY_LOCAL_MACHINE\SOFTWARE\Demo' /v Count /t REG_DWORD /d 0x2a >/dev/null || fail "add dword"
"$tool" reg add 'HKLM\SOFTWARE\Demo\Content Type\text/html' >/dev/null || fail "add key with a slash"
out=$("$tool" reg query 'hklm\software\demo')
[ "$out" = $'\nHKEY_LOCAL_MACHINE\\software\\demo\n    Name    REG_SZ    hello world\n    Count    REG_DWORD    0x2a\n\nHKEY_LOCAL_MACHINE\\software\\demo\\Content Type' ] || fail "query: $out"
[ "$("$tool" reg query 'HKLM\SOFTWARE\Demo' /v count | sed -n 3p)" = '    Count    REG_DWORD    0x2a' ] || fail "query /v"
"$tool" reg query 'HKLM\SOFTWARE\Demo' /s | grep -qx 'HKEY_LOCAL_MACHINE\\SOFTWARE\\Demo\\Content Type\\text/html' || fail "query /s"
"$tool" reg add 'HKLM\SOFTWARE\Demo' /v Name /d other >/dev/null 2>&1 </dev/null; [ $? -eq 1 ] || fail "overwrite without /f"
"$tool" reg add 'HKLM\SOFTWARE\Demo' /v Name /d other /f >/dev/null || fail "overwrite with /f"
"$tool" reg add 'HKLM\SOFTWARE\Demo' /v Bad /t REG_DWORD /d nine >/dev/null 2>&1; [ $? -eq 1 ] || fail "bad dword"
"$tool" reg add 'HKLM\SOFTWARE\Demo' /ve /t REG_MULTI_SZ /d 'a\0b' >/dev/null || fail "default value"
[ "$("$tool" reg query 'HKLM\SOFTWARE\Demo' /ve | sed -n 3p)" = '    (Default)    REG_MULTI_SZ    a\0b' ] || fail "query /ve"

"$tool" reg export 'HKLM\SOFTWARE\Demo' "$dir/demo.reg" >/dev/null || fail "export"
head -c 2 "$dir/demo.reg" | od -An -tx1 | grep -q 'ff fe' || fail "export is UTF-16LE with a BOM"
"$tool" reg export 'HKLM\SOFTWARE\Demo' "$dir/demo.reg" >/dev/null 2>&1 </dev/null; [ $? -eq 1 ] || fail "export over a file without /y"
"$tool" reg export 'HKLM\SOFTWARE\Demo' "$dir/demo.reg" /y >/dev/null || fail "export /y"
"$tool" reg delete 'HKLM\SOFTWARE\Demo' /v Name /f >/dev/null || fail "delete value"
"$tool" reg query 'HKLM\SOFTWARE\Demo' /v Name >/dev/null 2>&1; [ $? -eq 1 ] || fail "deleted value still there"
"$tool" reg delete 'HKLM\SOFTWARE\Demo' >/dev/null 2>&1 </dev/null; [ $? -eq 1 ] || fail "delete key without /f"
"$tool" reg delete 'HKLM\SOFTWARE\Demo' /f >/dev/null || fail "delete key tree"
"$tool" reg query 'HKLM\SOFTWARE\Demo' >/dev/null 2>&1; [ $? -eq 1 ] || fail "deleted key still there"
"$tool" reg import "$dir/demo.reg" >/dev/null || fail "import"
[ "$("$tool" reg query 'HKLM\SOFTWARE\Demo' /v Name | sed -n 3p)" = '    Name    REG_SZ    other' ] || fail "import restored the value"
printf 'not a registry file\n' >"$dir/bad.reg"
"$tool" reg import "$dir/bad.reg" >/dev/null 2>&1; [ $? -eq 1 ] || fail "bad import should exit 1"
"$tool" reg query 'HKXX\SOFTWARE' >/dev/null 2>&1; [ $? -eq 2 ] || fail "unknown root should exit 2"
"$tool" reg query >/dev/null 2>&1; [ $? -eq 2 ] || fail "missing key should exit 2"
"$tool" reg add 'HKLM\SOFTWARE\Demo' /v a /v b /f >/dev/null 2>&1; [ $? -eq 2 ] || fail "a repeated /v should exit 2"
"$tool" reg query 'HKLM\SOFTWARE\Demo' /v b >/dev/null 2>&1; [ $? -eq 1 ] || fail "a refused add wrote a value"
echo ok
