#!/usr/bin/env bash
# Runs each libFuzzer program of a fuzz build for SECONDS seconds (or only those named in
# TARGETS), JOBS at a time. New inputs go into a scratch corpus under build/fuzz-corpus/NAME,
# seeded from the committed fuzz/corpus/NAME, which stays untouched; crashes are written to
# build/fuzz-artifacts/. Exits non-zero if any target found a fault.
#   scripts/fuzz.sh BUILD_DIR SECONDS [JOBS] [TARGETS...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1 seconds=$2 jobs=${3:-1}
shift $(( $# >= 3 ? 3 : $# ))
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$root"/fuzz/*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
mkdir -p "$root/build/fuzz-corpus" "$root/build/fuzz-artifacts" "$root/build/fuzz-logs"

run_one() {
  local name=$1
  local scratch="$root/build/fuzz-corpus/$name" log="$root/build/fuzz-logs/$name.log"
  mkdir -p "$scratch"
  local extra=()
  [ -f "$root/fuzz/$name.dict" ] && extra+=("-dict=$root/fuzz/$name.dict")
  if "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
      -artifact_prefix="$root/build/fuzz-artifacts/$name-" "${extra[@]}" \
      "$scratch" "$root/fuzz/corpus/$name" >"$log" 2>&1; then
    echo "fuzz $name: clean for ${seconds}s ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz $name: FAULT, see $log"; return 1
  fi
}
export -f run_one
export root build seconds
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'
