#!/usr/bin/env bash
# The tool's contract: help lists sub-commands, usage errors exit 2 with a message on stderr.
set -u
tool="$1"
fail() { echo "FAIL: $*"; exit 1; }

out=$("$tool" help) || fail "help exited $?"
for c in help version tour; do grep -q "^  $c " <<<"$out" || fail "help does not list $c"; done

"$tool" version | grep -qE '^hostkit [0-9]+\.[0-9]+\.[0-9]+$' || fail "version output"

err=$("$tool" no-such-command 2>&1 >/dev/null); rc=$?
[ $rc -eq 2 ] || fail "unknown sub-command exited $rc"
[ -n "$err" ] || fail "unknown sub-command printed nothing on stderr"

"$tool" >/dev/null 2>&1; [ $? -eq 2 ] || fail "no sub-command should exit 2"
"$tool" version --bogus >/dev/null 2>&1; [ $? -eq 2 ] || fail "unknown option should exit 2"
echo ok
