# Entry points: `make test` (what CI runs), `make build`, `make bench`, `make fuzz`;
# `make help` lists them all.
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 30
CRASH_RUNS ?= 1000
SOAK_CLIENTS ?= 64
SOAK_SECONDS ?= 600
CMAKE_GEN := -G Ninja
PHASES := $(CURDIR)/build/phases.txt
PHASE := $(CURDIR)/scripts/phase.sh $(PHASES)
# ctest runs every GoogleTest program with --gtest_shuffle; the order comes
# from this seed, one per make run (sub-makes inherit it), printed before the
# tests run: `make test TEST_SEED=N` runs them in that order again.
ifndef TEST_SEED
TEST_SEED := $(shell echo $$(( $$(date +%s) % 99999 + 1 )))
endif
export TEST_SEED
SHUFFLED := GTEST_RANDOM_SEED=$(TEST_SEED)
SAY_SEED = @echo "== test order: shuffled with seed $(TEST_SEED) (TEST_SEED=$(TEST_SEED) replays it)"

.PHONY: all help deps build run test test-asan tsan test-release layers bench fuzz crash soak roundtrip format clean

all: build

help:
	@echo "make test         what CI runs: layering check, the suite under address and"
	@echo "                  undefined-behaviour sanitizers, then the threaded tests under"
	@echo "                  ThreadSanitizer; prints how long each phase took"
	@echo "make test-asan    the sanitizer build and suite only (build/test), then the examples"
	@echo "                  built against that build installed and against a static build"
	@echo "                  of the libraries installed (scripts/check-install.sh)"
	@echo "make tsan         the ThreadSanitizer build and its tests only (build/tsan)"
	@echo "make test-release the whole suite in an optimised build (build/test-release)"
	@echo "make layers       checks that includes point downward (scripts/check-layers.sh)"
	@echo "make build        release build of the libraries and programs (build/release)"
	@echo "make run          builds treld and serves in the foreground from build/run-server"
	@echo "                  (created on first use, port RUN_PORT; the generated root password"
	@echo "                  is in build/run-server/server/root.password)"
	@echo "make bench        builds and runs the benchmarks (build/bench)"
	@echo "make fuzz         runs every fuzz target FUZZ_SECONDS seconds (clang, build/fuzz)"
	@echo "make crash        kills a process committing to a database CRASH_RUNS times and"
	@echo "                  checks each time that nothing it reported done was lost; then kills"
	@echo "                  treld under committing clients CRASH_RUNS times, restarts and checks"
	@echo "                  (build/release)"
	@echo "make roundtrip    backs up and restores ROUNDTRIP_SEEDS generated databases (random class"
	@echo "                  shapes and versions) from ROUNDTRIP_FIRST_SEED on, and compares them bit"
	@echo "                  for bit (build/release); a failure names the seed that replays it"
	@echo "make soak         SOAK_CLIENTS client processes against one treld for SOAK_SECONDS:"
	@echo "                  checks answers, counters, memory, descriptors and threads, prints"
	@echo "                  ops/s and latencies (build/release)"
	@echo "make format       applies .clang-format to the directories it covers"
	@echo "make deps         installs the Debian packages the build needs"
	@echo "make clean        removes build/ and fuzz-out/"
	@echo "Variables: JOBS=$(JOBS) (parallel jobs), FUZZ_SECONDS=$(FUZZ_SECONDS), CRASH_RUNS=$(CRASH_RUNS), BENCH_ARGS,"
	@echo "           SOAK_CLIENTS=$(SOAK_CLIENTS), SOAK_SECONDS=$(SOAK_SECONDS), TEST_SEED (the order of the"
	@echo "           test cases, which ctest shuffles; a new one each run)"

deps:
	@scripts/install-deps.sh

layers:
	@scripts/check-layers.sh

# Release build of the programs.
build: deps
	cmake -S . -B build/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build/release -j $(JOBS)

# A server to try things against: the release treld serving a server
# directory under the build tree, made on first use. Ctrl-C stops it.
RUN_DIR := $(CURDIR)/build/run-server
RUN_PORT ?= 8822
TRELD := $(CURDIR)/build/release/treld/treld
run: deps
	cmake -S . -B build/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build/release -j $(JOBS) --target treld
	@test -f $(RUN_DIR)/trel.config || $(TRELD) create $(RUN_DIR) $(RUN_PORT)
	$(TRELD) $(RUN_DIR)

# The whole suite under address and undefined-behaviour sanitizers, then the
# threaded tests under ThreadSanitizer.
test:
	@rm -f $(PHASES)
	@$(MAKE) --no-print-directory test-asan tsan
	@echo "== make test took:"; cat $(PHASES)

test-asan: deps layers
	cmake -S . -B build/test $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="-Og -g1" -DTREL_SANITIZE=ON -DTREL_WERROR=ON
	@scripts/check-make-recipes.sh build/test
	@$(PHASE) "build (sanitizers)" cmake --build build/test -j $(JOBS)
	@scripts/slow-units.sh build/test 60
	$(SAY_SEED)
	@cd build/test && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 $(SHUFFLED) \
	  $(PHASE) "tests (sanitizers)" ctest --output-on-failure -j $(JOBS)
	@JOBS=$(JOBS) $(PHASE) "install, examples against it" scripts/check-install.sh build/test

tsan: deps
	cmake -S . -B build/tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="-Og -g1" -DTREL_TSAN=ON -DTREL_WERROR=ON
	@$(PHASE) "build (ThreadSanitizer)" cmake --build build/tsan -j $(JOBS)
	$(SAY_SEED)
	@cd build/tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 $(SHUFFLED) \
	  $(PHASE) "tests (ThreadSanitizer)" ctest --output-on-failure -j $(JOBS) -L tsan --no-tests=ignore

# The whole suite optimised, as the programs are built: results must not
# depend on the build.
test-release: deps
	cmake -S . -B build/test-release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTREL_WERROR=ON
	@$(PHASE) "build (release)" cmake --build build/test-release -j $(JOBS)
	$(SAY_SEED)
	@cd build/test-release && $(SHUFFLED) $(PHASE) "tests (release)" ctest --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B build/bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DTREL_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	scripts/run-benchmarks.sh build/bench

fuzz: deps
	cmake -S . -B build/fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DTREL_FUZZ=ON -DTREL_WERROR=ON
	cmake --build build/fuzz -j $(JOBS)
	scripts/run-fuzzers.sh build/fuzz $(FUZZ_SECONDS)

# The kill -9 test of the suite (the tests of its source in the program it
# shares) with many more kills, then the system form:
# treld killed under committing clients and restarted, in the release build.
crash: deps
	cmake -S . -B build/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build/release -j $(JOBS) --target database_suite trel_soak treld
	TREL_CRASH_RUNS=$(CRASH_RUNS) TREL_TEST_SOURCES=database/tests/crash_kill_test.cpp \
	  build/release/database/database_suite
	build/release/treld/trel_soak crash --runs $(CRASH_RUNS)

# The backup round trip of generated classes over many more seeds than the
# suite's, from a new first seed each run (printed, so a failure replays),
# in the release build.
ROUNDTRIP_SEEDS ?= 2000
ROUNDTRIP_FIRST_SEED ?= $(shell echo $$(( $$(date +%s) % 1000000 + 1000 )))
roundtrip: deps
	cmake -S . -B build/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build/release -j $(JOBS) --target client_backup_roundtrip_tests treld trel trel_roundtrip_compiled
	TREL_ROUNDTRIP_SEEDS=$(ROUNDTRIP_SEEDS) TREL_ROUNDTRIP_FIRST_SEED=$(ROUNDTRIP_FIRST_SEED) \
	  TREL_ROUNDTRIP_COMPILED_SEEDS=20 build/release/client/client_backup_roundtrip_tests

# Many client processes against one treld for a set time, in the release build.
soak: deps
	cmake -S . -B build/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build/release -j $(JOBS) --target trel_soak treld
	build/release/treld/trel_soak --clients $(SOAK_CLIENTS) --seconds $(SOAK_SECONDS)

# Only the directories whose code follows .clang-format; the others are
# formatted by their owners.
FORMAT_DIRS := platform rfx srl error testing examples include
FORMAT_SKIP := platform/unbuffered_file
format:
	@git ls-files -- $(addsuffix /*.h,$(FORMAT_DIRS)) $(addsuffix /*.cpp,$(FORMAT_DIRS)) | \
	  grep -v -e '$(FORMAT_SKIP)' | xargs -r clang-format -i

clean:
	rm -rf build fuzz-out
