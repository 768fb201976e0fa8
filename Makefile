# Front door of the project. `make demo` and `make test` work on a fresh Debian machine.
.PHONY: all deps build test tsan-areas clang-check demo bench release tsan tsan-test fuzz install clean

JOBS ?= $(shell nproc)
PRESET ?= dev

all: build

deps:
	@bash scripts/deps.sh

build: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET) -j $(JOBS)

# The whole CI: the dev build (ASan/UBSan) runs every test and replays every fuzz corpus; the
# tsan build runs the tests of the areas that opt in (HOSTKIT_TSAN_AREA in tests/<area>/extra.cmake);
# clang builds the library with warnings as errors.
test: deps
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)
	cd build/dev && ctest --output-on-failure -j $(JOBS) --timeout 300
	$(MAKE) --no-print-directory tsan-areas clang-check

# The thread, IPC and service tests under ThreadSanitizer.
tsan-areas:
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS) --target hostkit_tsan_tests
	cd build/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  ctest --output-on-failure -j $(JOBS) --timeout 300 -L "$$(cat tsan-labels)"

# The library built by clang with warnings as errors; its AVX2 kernel must hold 256-bit code.
clang-check:
	cmake --preset clang
	cmake --build --preset clang -j $(JOBS) --target hostkit
	bash scripts/check_avx2_kernel.sh build/clang

demo: build
	./build/$(PRESET)/tools/hostkit/hostkit tour

release: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

bench: release
	@set -e; for b in build/release/bench/bench_*; do \
	  [ -x "$$b" ] || continue; echo "== $$b"; "$$b" --benchmark_counters_tabular=true; done

tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)

tsan-test: tsan
	cd build/tsan && ctest --output-on-failure -j $(JOBS) --timeout 300

# Fuzzing: every fuzz target for SECONDS seconds (FUZZ_JOBS at once; TARGETS="utf log" for some).
SECONDS ?= 60
FUZZ_JOBS ?= 1
fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	bash scripts/fuzz.sh build/fuzz $(SECONDS) $(FUZZ_JOBS) $(TARGETS)

install: release
	cmake --install build/release $(if $(PREFIX),--prefix $(PREFIX))

clean:
	rm -rf build
