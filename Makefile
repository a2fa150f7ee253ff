# make run   - install what is missing, build Release, start the app
# make test  - install what is missing, build with ASan+UBSan, run every test
# make bench - install what is missing, build Release, run every benchmark in full mode; fails when a
#              ratio is over its limit or a measured result differs from its baseline's
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
RELEASE_DIR := build/release
TEST_DIR := build/test
BENCH_DIR := build/bench

.PHONY: deps run test bench build clean

deps:
	@./scripts/install-deps.sh

$(RELEASE_DIR)/build.ninja:
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKITLIST_TESTS=OFF -DKITLIST_BENCH=OFF

$(TEST_DIR)/build.ninja:
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKITLIST_SANITIZE=ON

build: deps $(RELEASE_DIR)/build.ninja
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target kitlist

run: build
	./$(RELEASE_DIR)/app/kitlist $(ARGS)

test: deps $(TEST_DIR)/build.ninja
	cmake --build $(TEST_DIR) -j $(JOBS)
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 300

$(BENCH_DIR)/build.ninja:
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKITLIST_TESTS=OFF -DKITLIST_BENCH=ON

bench: deps $(BENCH_DIR)/build.ninja
	cmake --build $(BENCH_DIR) -j $(JOBS) --target benchmarks
	./scripts/run-benchmarks.sh $(BENCH_DIR)/benchmarks.txt

clean:
	rm -rf build

# make fuzz  - install clang if missing, build every fuzz target in build/fuzz and run each for
#              FUZZ_SECONDS (FUZZ_TARGETS="csv po_table" picks some; FUZZ_PARALLEL at once, 4 by default)
FUZZ_SECONDS ?= 60
FUZZ_PARALLEL ?= 4
.PHONY: fuzz
fuzz:
	@./scripts/install-fuzz-deps.sh
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_PARALLEL=$(FUZZ_PARALLEL) FUZZ_JOBS=$(JOBS) ./tests/fuzz/run_fuzz.sh
