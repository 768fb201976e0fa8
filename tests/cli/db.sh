#!/usr/bin/env bash
# hostkit db: create, exec, query and settings on SQLite files (the access kind), and a server
# that is not there.
set -u
tool="$1"
fail() { echo "FAIL: $*"; exit 1; }
dir=$(mktemp -d); trap 'rm -rf "$dir"' EXIT
export HOSTKIT_CONF="$dir/hostkit.conf" HOSTKIT_STATE_DIR="$dir/state" XDG_CONFIG_HOME="$dir/config" XDG_STATE_HOME="$dir/xdg" HOSTKIT_RUNTIME_DIR="$dir/run"
f="$dir/a.db"

printf 's3cret;x\n' | "$tool" db create "$f" --password-stdin || fail "create"
[ "$(stat -c %a "$f")" = 600 ] || fail "a new database file is private"
printf 'x\n' | "$tool" db create "$f" --password-stdin 2>/dev/null; [ $? -eq 1 ] || fail "create over an existing file"
access=(--type access --server "$f" --password-stdin)
printf 's3cret;x\n' | "$tool" db exec "${access[@]}" "CREATE TABLE t (id INTEGER, name TEXT, pad CHAR(8))" 2>/dev/null || fail "exec"
printf 's3cret;x\n' | "$tool" db exec "${access[@]}" "INSERT INTO t VALUES (1, 'tab	here', 'ab   '), (2, NULL, '')" 2>/dev/null || fail "insert"
out=$(printf 's3cret;x\n' | "$tool" db query "${access[@]}" "SELECT id, name, pad FROM t ORDER BY id") || fail "query"
[ "$out" = $'id\tname\tpad\n1\ttab\\there\tab\n2\t\t' ] || fail "query output: $out"
printf 'wrong\n' | "$tool" db query "${access[@]}" "SELECT 1" 2>"$dir/err"; [ $? -eq 1 ] || fail "a wrong password connects"
grep -q 'Not a valid password' "$dir/err" || fail "wrong password message: $(cat "$dir/err")"
"$tool" db query --type access --server "$f" "SELECT 1" >/dev/null 2>&1; [ $? -eq 1 ] || fail "a missing password connects"
printf 's3cret;x\n' | "$tool" db query "${access[@]}" "SELEC 1" 2>"$dir/err"; [ $? -eq 1 ] || fail "syntax error"
grep -q 'syntax error' "$dir/err" || fail "syntax error message: $(cat "$dir/err")"
printf 's3cret;x\n' | "$tool" db exec "${access[@]}" "DELETE FROM t; DROP TABLE t" 2>/dev/null; [ $? -eq 1 ] || fail "two statements in one command"

ini="$dir/app.ini"
printf 's3cret;x\n' | "$tool" db settings save "$ini" "${access[@]}" || fail "settings save"
grep -q 's3cret' "$ini" && fail "the password is in the file in the clear"
grep -q '^Password=HKDP1:' "$ini" || fail "the password is not sealed: $(cat "$ini")"
show=$("$tool" db settings show "$ini") || fail "settings show"
printf '%s\n' "$show" | grep -q $'^Password\t(set)$' || fail "show: $show"
printf '%s\n' "$show" | grep -q $'^DBType\t2 (access)$' || fail "show type: $show"
[ "$("$tool" db query --ini "$ini" "SELECT count(*) AS n FROM t")" = $'n\n2' ] || fail "query through the INI file"
"$tool" db settings show "$dir/none.ini" | grep -q $'^Password\t(empty)$' || fail "show of a missing file"

# A server that is not there fails (the FreeTDS default driver, or none at all), and quickly.
"$tool" db query --type sqlserver --server 127.0.0.1,1 --database master --user sa "SELECT 1" </dev/null >/dev/null 2>"$dir/err"
[ $? -eq 1 ] || fail "an unreachable server"
grep -q 'cannot connect' "$dir/err" || fail "unreachable message: $(cat "$dir/err")"

"$tool" db query "SELECT 1" >/dev/null 2>&1; [ $? -eq 2 ] || fail "query without settings should exit 2"
"$tool" db query --type other --server x "SELECT 1" >/dev/null 2>&1; [ $? -eq 2 ] || fail "unknown type should exit 2"
"$tool" db settings show "$ini" --type access >/dev/null 2>&1; [ $? -eq 2 ] || fail "show takes no settings"
echo ok
