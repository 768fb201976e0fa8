#!/usr/bin/env python3
"""Fails unless every test that ctest knows in the build folder runs in the guarded environment
of cmake/TestGuard.cmake: its ENVIRONMENT holds each of the given entries. A test added without
hostkit_guard_tests, or a test program left out of hostkit_guard_discovered_tests, would run
against the real machine.

    every_test_guarded.py CTEST BUILD ENTRY...
"""
import json
import subprocess
import sys

ctest, build, wanted = sys.argv[1], sys.argv[2], sys.argv[3:]
listing = json.loads(subprocess.run([ctest, "--show-only=json-v1"], cwd=build, check=True,
                                    capture_output=True, text=True).stdout)
tests = listing["tests"]
if not tests or not wanted:
    sys.exit("nothing to check: no tests or no entries")
unguarded = []
for test in tests:
    environment = set()
    for prop in test.get("properties", []):
        if prop["name"] == "ENVIRONMENT":
            environment.update(prop["value"])
    missing = [entry for entry in wanted if entry not in environment]
    if missing:
        unguarded.append(f"{test['name']} (no {missing[0]})")
if unguarded:
    sys.exit("tests without the guarded environment:\n  " + "\n  ".join(unguarded))
print(f"{len(tests)} tests, all guarded")
