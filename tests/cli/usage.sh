#!/usr/bin/env bash
# What a first-time user of the tool meets: --help after a sub-command, exit statuses and the
# messages of bad input (each must say what was wrong), and the edges of the record and md5 input.
set -u
tool=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")  # absolute: a case below changes folder
fail() { echo "FAIL: $*"; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# "hostkit CMD --help" shows that sub-command's usage and exits 0.
for c in help md5 des record text version tour; do
  out=$("$tool" "$c" --help 2>&1); rc=$?
  [ $rc -eq 0 ] || fail "$c --help exited $rc"
  grep -q "hostkit $c" <<<"$out" || fail "$c --help does not show its usage"
done

# Bad input: expected exit status and a piece of the message on stderr.
printf 'abc' >"$dir/abc"
cases=(
  "2|unexpected argument 'extra'|des encrypt --key 0011223344556677 extra"
  "2|--key-text TEXT|des encrypt"
  "2|the delimiter is empty|text split abc ''"
  "2|the set of characters is empty|text tokens abc ''"
  "2|TEXT and SEPARATOR|text date 2024-5-7"
  "2|takes no arguments|text guid x"
  "2|the key is empty|des encrypt --key= --in $dir/abc"
  "1|hostkit text: not a date|text date 2024/13/7 /"
  "1|hostkit text: a version|text version 1.2 1.2.0.0"
  "1|is a folder|md5 $dir"
  "1|No such file or directory|md5 $dir/missing"
  "1|--x: No such file or directory|md5 -- --x"
)
for c in "${cases[@]}"; do
  IFS='|' read -r want_rc want_msg cmd <<<"$c"
  err=$(eval "\"$tool\" $cmd" 2>&1 >/dev/null </dev/null); rc=$?
  [ "$rc" -eq "$want_rc" ] || fail "'$cmd' exited $rc, not $want_rc"
  grep -qF -- "$want_msg" <<<"$err" || fail "'$cmd' said '$err', without '$want_msg'"
done

# "--" ends the options, so a file named like an option can be digested.
printf 'abc' >"$dir/--odd"
(cd "$dir" && "$tool" md5 -- --odd) | grep -q '^900150983cd24fb0d6963f7d28e17f72  --odd$' || fail "md5 -- --odd"

# A plain record of length 0 reads back as nothing, successfully.
printf 'abc' >"$dir/r.rec"
out=$("$tool" record read "$dir/r.rec" --length 0); rc=$?
[ $rc -eq 0 ] || fail "an empty plain record read exited $rc"
[ -z "$out" ] || fail "an empty plain record read printed '$out'"
# Output that cannot be written is a failure.
if [ -w /dev/full ]; then
  for cmd in "md5 --string abc" "text guid" "help" "version"; do
    err=$(eval "\"$tool\" $cmd" 2>&1 >/dev/full); rc=$?
    [ $rc -eq 1 ] || fail "'$cmd' into a full device exited $rc"
    grep -q "standard output" <<<"$err" || fail "'$cmd' into a full device said '$err'"
  done
fi
echo ok
