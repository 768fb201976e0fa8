#!/usr/bin/env bash
# hostkit db on a database server: a throwaway PostgreSQL cluster (initdb in a temporary folder,
# as "nobody" when run as root, since PostgreSQL refuses root; a free loopback port; password
# logins), reached as the sqlserver kind through psqlODBC. Exits 77 (skipped) when PostgreSQL or
# psqlODBC is not installed.
set -u
tool="$1"
fail() { echo "FAIL: $*"; [ -f "$dir/pg/log" ] && tail -n 20 "$dir/pg/log"; exit 1; }

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -t/ -k5 -n | tail -n 1)
driver=$(ls /usr/lib/*/odbc/psqlodbcw.so /usr/lib/odbc/psqlodbcw.so 2>/dev/null | head -n 1)
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ] || [ -z "$driver" ]; then
  echo "skipped: PostgreSQL or psqlODBC is not installed"
  exit 77
fi

dir=$(mktemp -d)
chmod 711 "$dir"  # the server's account passes through to its own folder
server_pid=""
stop_server() {
  if [ -n "$server_pid" ]; then
    kill -INT "$server_pid" 2>/dev/null
    for _ in $(seq 100); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$server_pid" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap stop_server EXIT
export HOSTKIT_CONF="$dir/hostkit.conf" HOSTKIT_STATE_DIR="$dir/state" XDG_CONFIG_HOME="$dir/config" XDG_STATE_HOME="$dir/xdg" HOSTKIT_RUNTIME_DIR="$dir/run"
export HOSTKIT_SQLSERVER_DRIVER="$driver" HOSTKIT_PG_BIN_DIR="$bin" LC_ALL=C

as_server=()
mkdir -p "$dir/pg/socket"
if [ "$(id -u)" = 0 ]; then
  as_server=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups --)
  chown -R nobody "$dir/pg"
fi
chmod 700 "$dir/pg"
password='pa;ss {w0rd}'
printf '%s\n' "$password" >"$dir/pg/pwfile"
[ "$(id -u)" = 0 ] && chown nobody "$dir/pg/pwfile"
"${as_server[@]}" "$bin/initdb" -D "$dir/pg/data" -U hk --pwfile="$dir/pg/pwfile" --auth-local=trust --auth-host=scram-sha-256 \
  -E UTF8 --locale=C --no-sync >"$dir/pg/initdb.log" 2>&1 || { cat "$dir/pg/initdb.log"; fail "initdb"; }
rm -f "$dir/pg/pwfile"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"${as_server[@]}" "$bin/postgres" -D "$dir/pg/data" -p "$port" -c listen_addresses=127.0.0.1 \
  -c unix_socket_directories="$dir/pg/socket" -c fsync=off >"$dir/pg/log" 2>&1 &
server_pid=$!
for _ in $(seq 300); do
  "$bin/pg_isready" -q -h 127.0.0.1 -p "$port" -t 1 && break
  kill -0 "$server_pid" 2>/dev/null || fail "the server ended at start-up"
  sleep 0.1
done
"$bin/pg_isready" -q -h 127.0.0.1 -p "$port" -t 1 || fail "the server did not become ready"

server=(--type sqlserver --server "127.0.0.1,$port" --user hk --password-stdin)
pw() { printf '%s\n' "$password"; }
odd="it's [x] port=1"

pw | "$tool" db exec "${server[@]}" --database postgres "CREATE DATABASE \"$odd\"" 2>/dev/null || fail "create database"
pw | "$tool" db exec "${server[@]}" --database "$odd" "CREATE TABLE t (id int, pad char(5), note varchar(10))" 2>/dev/null || fail "create table"
pw | "$tool" db exec "${server[@]}" --database "$odd" "INSERT INTO t VALUES (1, 'ab', ' x'), (2, NULL, '12.5')" 2>"$dir/err" || fail "insert"
grep -q '^2 row(s) changed$' "$dir/err" || fail "insert count: $(cat "$dir/err")"
out=$(pw | "$tool" db query "${server[@]}" --database "$odd" "SELECT id, pad, note FROM t ORDER BY id") || fail "query"
[ "$out" = $'id\tpad\tnote\n1\tab\t x\n2\t\t12.5' ] || fail "query output: $out"
printf 'wrong\n' | "$tool" db query "${server[@]}" --database postgres "SELECT 1" >/dev/null 2>"$dir/err"; [ $? -eq 1 ] || fail "a wrong password connects"
grep -q 'password authentication failed' "$dir/err" || fail "wrong password message: $(cat "$dir/err")"
grep -q 'wrong' "$dir/err" && fail "the password is in the message"

ini="$dir/server.ini"
pw | "$tool" db settings save "$ini" "${server[@]}" --database postgres || fail "settings save"
grep -qF 'pa;ss' "$ini" && fail "the password is in the file in the clear"
"$tool" db settings show "$ini" | grep -q $'^Password\t(set)$' || fail "show: $("$tool" db settings show "$ini")"
"$tool" db settings show "$ini" | grep -q $'^DBType\t1 (sqlserver)$' || fail "show type"

[ "$("$tool" db exists --ini "$ini" "$odd")" = yes ] || fail "exists with quotes and brackets"
"$tool" db exists --ini "$ini" "x' OR '1'='1" >/dev/null; [ $? -eq 1 ] || fail "a quote in the name matched another database"
[ "$(pw | "$tool" db tables "${server[@]}" --database "$odd")" = t ] || fail "tables"

dump="$dir/odd.dump"
"$tool" db backup --ini "$ini" "$odd" "$dump" || fail "backup"
[ "$(stat -c %a "$dump")" = 600 ] || fail "a backup file is private"
"$tool" db backup --ini "$ini" "$odd" "$dump" 2>/dev/null; [ $? -eq 1 ] || fail "a second backup without --overwrite"
"$tool" db backup --ini "$ini" "$odd" "$dump" --overwrite || fail "backup --overwrite"
"$tool" db backup --ini "$ini" no_such_db "$dir/none.dump" 2>/dev/null; [ $? -eq 1 ] || fail "backup of a missing database"

copy="copy host=nowhere"
"$tool" db restore --ini "$ini" "$copy" "$dump" || fail "restore into a new database"
pw | "$tool" db exec "${server[@]}" --database "$copy" "DELETE FROM t" 2>/dev/null || fail "delete"
"$tool" db restore --ini "$ini" "$copy" "$dump" 2>"$dir/err"; [ $? -eq 1 ] || fail "restore over an existing database without --yes"
grep -q -- '--yes' "$dir/err" || fail "restore message: $(cat "$dir/err")"
[ "$(pw | "$tool" db query "${server[@]}" --database "$copy" "SELECT count(*) AS n FROM t")" = $'n\n0' ] || fail "the refused restore changed the data"
"$tool" db restore --ini "$ini" "$copy" "$dump" --yes || fail "restore --yes"
[ "$(pw | "$tool" db query "${server[@]}" --database "$copy" "SELECT count(*) AS n FROM t")" = $'n\n2' ] || fail "restored rows"
"$tool" db restore --ini "$ini" "$copy" "$dir/none.dump" --yes 2>/dev/null; [ $? -eq 1 ] || fail "restore of a missing file"
echo ok
