#!/usr/bin/env bash
# hostkit pipe and shm: a packet exchange and a shared block between processes of the tool.
set -u
tool="$1"
fail() { echo "FAIL: $*"; exit 1; }
dir=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
  rm -rf "$dir"
}
trap cleanup EXIT
export HOSTKIT_RUNTIME_DIR="$dir/run" HOSTKIT_SHM_DIR="$dir/shm" HOSTKIT_CONF="$dir/none.conf"

# Waits up to 20 s for a line matching $2 in file $1.
wait_for() {
  for _ in $(seq 400); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done
  return 1
}
# Waits up to 20 s for process $1 to end; its exit status.
wait_end() {
  for _ in $(seq 400); do kill -0 "$1" 2>/dev/null || { wait "$1"; return $?; }; sleep 0.05; done
  kill -KILL "$1"; wait "$1"; return 99
}

# pipe: an echo service for two requests.
"$tool" pipe serve echo --count 2 >"$dir/serve.out" 2>&1 &
server=$!; pids+=("$server")
wait_for "$dir/serve.out" '^serving \\\\.\\pipe\\echo$' || fail "the service did not start: $(cat "$dir/serve.out")"
out=$("$tool" pipe send echo --word1 5 --word2 0x10 'hello there') || fail "send exited $?"
[ "$out" = $'word1 5\nword2 16\ndata hello there' ] || fail "reply: $out"
# A second server of the same name is refused while the first serves it.
"$tool" pipe serve echo >/dev/null 2>"$dir/err"; [ $? -eq 1 ] || fail "a second server should exit 1"
grep -q "another process serves that name" "$dir/err" || fail "the reason for the refusal: $(cat "$dir/err")"
out=$("$tool" pipe send '\\.\pipe\ECHO' --attempts 3) || fail "send by full name, other case"
[ "$out" = $'word1 0\nword2 0\ndata ' ] || fail "empty request: $out"
wait_end "$server"; [ $? -eq 0 ] || fail "the service should end after --count 2"
grep -q '^request 1: word1 5 word2 16 data hello there$' "$dir/serve.out" || fail "request log: $(cat "$dir/serve.out")"
grep -q '^served 2 request(s)$' "$dir/serve.out" || fail "served count"
"$tool" pipe send echo >/dev/null 2>"$dir/err"; [ $? -eq 1 ] || fail "no server: send should exit 1"
[ -s "$dir/err" ] || fail "no server: a reason on stderr"

# A signal ends a service that has no count.
"$tool" pipe serve other >"$dir/other.out" 2>&1 &
server=$!; pids+=("$server")
wait_for "$dir/other.out" '^serving' || fail "second service did not start"
kill -TERM "$server"
wait_end "$server"; [ $? -eq 0 ] || fail "SIGTERM should end the service with 0"
[ -z "$(ls -A "$dir/run/pipe")" ] || fail "the pipe folder keeps files after the service: $(ls -A "$dir/run/pipe")"

# Usage errors.
for args in "pipe" "pipe send" "pipe serve" "pipe talk x" "pipe send x --word1 -1" "pipe send x --word1 4294967296" \
            "pipe send x --count 2" "pipe serve x --count 0" "pipe serve x extra" "pipe send x a b"; do
  "$tool" $args >/dev/null 2>&1; [ $? -eq 2 ] || fail "'$args' should exit 2"
done
"$tool" pipe send x "$(head -c 8169 /dev/zero | tr '\0' a)" >/dev/null 2>&1; [ $? -eq 2 ] || fail "DATA too long"

# shm: a block written by one process, read by others while the writer holds it.
mkfifo "$dir/hold"
"$tool" shm write status 'all good' <"$dir/hold" >"$dir/shm.out" 2>&1 &
writer=$!; pids+=("$writer")
exec 3>"$dir/hold"  # the writer's standard input stays open while this is
wait_for "$dir/shm.out" '^wrote 8 bytes to status' || fail "shm write: $(cat "$dir/shm.out")"
[ "$("$tool" shm read status 8)" = 'all good' ] || fail "shm read"
[ "$("$tool" shm read status 3)" = 'all' ] || fail "shm read of fewer bytes"
"$tool" shm read status 9 >/dev/null 2>"$dir/err"; [ $? -eq 1 ] || fail "reading past the block should exit 1"
grep -q "smaller" "$dir/err" || fail "the reason for the short block: $(cat "$dir/err")"
"$tool" shm read Status 8 >/dev/null 2>&1; [ $? -eq 1 ] || fail "names are case-sensitive"
exec 3>&-  # standard input closes: the writer lets go
wait_end "$writer"; [ $? -eq 0 ] || fail "shm write should end when its input closes"
"$tool" shm read status 8 >/dev/null 2>"$dir/err"; [ $? -eq 1 ] || fail "a block nobody holds is gone"
grep -q "no living process" "$dir/err" || fail "the reason for the missing block"
for args in "shm" "shm write x" "shm read x" "shm read x -1" "shm read x 2gb" "shm copy x y"; do
  "$tool" $args >/dev/null 2>&1; [ $? -eq 2 ] || fail "'$args' should exit 2"
done
"$tool" shm write x '' >/dev/null 2>&1; [ $? -eq 2 ] || fail "empty DATA should exit 2"
echo ok
