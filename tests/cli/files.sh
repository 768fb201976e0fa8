#!/usr/bin/env bash
# hostkit find and hostkit tree count on a small tree.
set -u
tool="$1"
fail() { echo "FAIL: $*"; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

mkdir -p "$dir/s/t"
head -c 2048 /dev/zero >"$dir/a.txt"
: >"$dir/s/b.log"
: >"$dir/s/t/c.log"
: >"$dir/.hidden"

expected=$(printf '1\t0\tfile\t2.00 K\t%s/a.txt\n2\t0\tfolder\t\t%s/s\n3\t2\tfile\t1.00 K\t%s/s/b.log\n4\t2\tfolder\t\t%s/s/t\n5\t4\tfile\t1.00 K\t%s/s/t/c.log' \
  "$dir" "$dir" "$dir" "$dir" "$dir")
[ "$("$tool" find "$dir")" = "$expected" ] || fail "find lists the tree"
[ "$("$tool" find "$dir" '*.LOG' | cut -f1,5)" = "$(printf '3\t%s/s/b.log\n5\t%s/s/t/c.log' "$dir" "$dir")" ] || fail "find with a pattern"
[ "$("$tool" find "$dir\\s" | cut -f1,3 | head -1)" = "$(printf '1\tfile')" ] || fail "find takes a Windows-style path"
lines=$(mktemp -d)
: >"$lines/two
lines"
: >"$lines/tab	name"
[ "$("$tool" find "$lines" | cut -f5)" = "$(printf '%s/tab?name\n%s/two?lines' "$lines" "$lines")" ] ||
  { rm -rf "$lines"; fail "a name with a line break or a tab stays on its own row"; }
rm -rf "$lines"
"$tool" find "$dir/missing" >/dev/null 2>&1; [ $? -eq 1 ] || fail "a missing folder should exit 1"
"$tool" find >/dev/null 2>&1; [ $? -eq 2 ] || fail "no folder should exit 2"

[ "$("$tool" tree count "$dir")" = "$(printf 'files\t4\nfolders\t2')" ] || fail "tree count (dot names counted)"
"$tool" tree count "$dir/missing" >/dev/null 2>&1; [ $? -eq 1 ] || fail "tree count of a missing folder should exit 1"
"$tool" tree size "$dir" >/dev/null 2>&1; [ $? -eq 2 ] || fail "unknown tree operation should exit 2"
echo ok
