#!/usr/bin/env bash
# hostkit md5, des and record: digests, the cipher and record files from the command line.
set -u
tool="$1"
fail() { echo "FAIL: $*"; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
size() { stat -c %s "$1"; }

# md5: like md5sum, and of a text.
[ "$("$tool" md5 --string abc)" = 900150983cd24fb0d6963f7d28e17f72 ] || fail "md5 --string"
[ "$("$tool" md5 --string '')" = d41d8cd98f00b204e9800998ecf8427e ] || fail "md5 of the empty string"
[ "$("$tool" md5 --string 'é')" = "$(printf 'é' | md5sum | cut -d' ' -f1)" ] || fail "md5 --string takes UTF-8"
head -c 5000 /dev/urandom >"$dir/a"; printf 'abc' >"$dir/b"
[ "$("$tool" md5 "$dir/a" "$dir/b")" = "$(md5sum "$dir/a" "$dir/b")" ] || fail "md5 of files"
out=$("$tool" md5 "$dir/missing" "$dir/b" 2>"$dir/err"); rc=$?
[ $rc -eq 1 ] || fail "a missing file should exit 1, got $rc"
[ "$out" = "900150983cd24fb0d6963f7d28e17f72  $dir/b" ] || fail "the other files are still digested"
grep -q missing "$dir/err" || fail "a missing file is named on stderr"
"$tool" md5 >/dev/null 2>&1; [ $? -eq 2 ] || fail "md5 without files should exit 2"

# des: round trip with zero padding; single and triple keys differ.
printf 'hello' >"$dir/plain"
"$tool" des encrypt --key 0123456789abcdef --in "$dir/plain" --out "$dir/enc" || fail "des encrypt"
[ "$(size "$dir/enc")" -eq 8 ] || fail "des pads to 8 bytes"
"$tool" des decrypt --key 0123456789abcdef <"$dir/enc" >"$dir/dec" || fail "des decrypt"
[ "$(od -An -tx1 "$dir/dec" | tr -d ' \n')" = 68656c6c6f000000 ] || fail "des decrypts to the padded text"
"$tool" des encrypt --key 0123456789abcdef0011223344556677 --in "$dir/a" --out "$dir/enc3" || fail "triple"
"$tool" des decrypt --key 0123456789abcdef0011223344556677 --in "$dir/enc3" --out "$dir/dec3" || fail "triple back"
cmp -s "$dir/a" <(head -c 5000 "$dir/dec3") || fail "triple DES round trip"
echo 0123456789abcdef >"$dir/keyfile"
cmp -s "$dir/enc" <("$tool" des encrypt --key-file "$dir/keyfile" <"$dir/plain") || fail "--key-file"
"$tool" des encrypt --key 12345 <"$dir/plain" >/dev/null 2>&1; [ $? -eq 2 ] || fail "odd hex key should exit 2"
"$tool" des encrypt --key zz <"$dir/plain" >/dev/null 2>&1; [ $? -eq 2 ] || fail "non-hex key should exit 2"
"$tool" des encrypt <"$dir/plain" >/dev/null 2>&1; [ $? -eq 2 ] || fail "no key should exit 2"
"$tool" des decrypt --key 00 <"$dir/plain" >/dev/null 2>&1; [ $? -eq 1 ] || fail "a partial block should exit 1"

# record: the three layouts, read back, refusals.
printf 'abcde' | "$tool" record write "$dir/plain.rec" || fail "plain record"
[ "$(size "$dir/plain.rec")" -eq 5 ] || fail "plain record size"
printf 'abcde' | "$tool" record write "$dir/des.rec" --encrypt --key 0102030405060708 || fail "encrypted record"
[ "$(size "$dir/des.rec")" -eq 8 ] || fail "encrypted record size"
printf 'abcde' | "$tool" record write "$dir/sealed.rec" --encrypt --verify --key-text 'pass phrase' || fail "sealed"
[ "$(size "$dir/sealed.rec")" -eq 24 ] || fail "sealed record size"
[ "$("$tool" record read "$dir/plain.rec" --length 5)" = abcde ] || fail "plain read"
[ "$("$tool" record read "$dir/des.rec" --length 5 --encrypt --key 0102030405060708)" = abcde ] || fail "des read"
[ "$("$tool" record read "$dir/sealed.rec" --length 5 --encrypt --verify --key-text 'pass phrase')" = abcde ] ||
  fail "sealed read"
"$tool" record read "$dir/sealed.rec" --length 5 --encrypt --verify --key-text 'other' >/dev/null 2>"$dir/err"
[ $? -eq 1 ] || fail "a wrong key should exit 1"
[ "$(wc -l <"$dir/err")" -eq 1 ] || fail "one line of reason"
"$tool" record read "$dir/sealed.rec" --length 4 --encrypt --verify --key-text 'pass phrase' >/dev/null 2>&1
[ $? -eq 1 ] || fail "a wrong length should exit 1"
"$tool" record read "$dir/nothing.rec" --length 5 >/dev/null 2>&1; [ $? -eq 1 ] || fail "a missing record exits 1"
# An impossible length is refused before any buffer is made for it.
"$tool" record read "$dir/nothing.rec" --length 10000000000000 --encrypt --key 01 >/dev/null 2>"$dir/err"
[ $? -eq 1 ] && grep -q "1 to 65536 bytes" "$dir/err" || fail "an over-long encrypted read should exit 1 at once"
"$tool" record read "$dir/nothing.rec" --length 10000000000000 >/dev/null 2>"$dir/err"
[ $? -eq 1 ] && grep -q "at most 2147483647" "$dir/err" || fail "an over-long plain read should exit 1 at once"
head -c 65521 /dev/zero | "$tool" record write "$dir/big" --encrypt --verify --key 01 2>/dev/null
[ $? -eq 1 ] || fail "an over-long sealed record should exit 1"
printf 'x' | "$tool" record write "$dir/r" --verify --key 01 >/dev/null 2>&1; [ $? -eq 2 ] || fail "--verify alone"
printf 'x' | "$tool" record write "$dir/r" --encrypt >/dev/null 2>&1; [ $? -eq 2 ] || fail "--encrypt needs a key"
"$tool" record read "$dir/plain.rec" >/dev/null 2>&1; [ $? -eq 2 ] || fail "read needs --length"
echo ok
