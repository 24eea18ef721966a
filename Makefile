# Every target installs what is missing and builds incrementally first.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
FUZZ_BUILD ?= $(BUILD)-fuzz
FUZZ_SECONDS ?= 600

.PHONY: deps configure build run test bench sanitize fuzz-build fuzz clean

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) > /dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Only the program and what it links, not every test and benchmark.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target tessaly
	@$(BUILD)/tessaly/tessaly $(ARGS)

# The suite, then every fuzz target over its seeds and a few seconds of new inputs.
test: build fuzz-build
	@cd $(BUILD) && ctest -j $(JOBS) --output-on-failure --timeout 900
	@bash scripts/run-fuzz $(FUZZ_BUILD) 5 player_documents=60

# Every benchmark, each under a virtual X server; fails when any of them reports an error.
bench: build
	@bash scripts/run-benchmarks $(BUILD)

# AddressSanitizer + UndefinedBehaviorSanitizer over the whole suite, then ThreadSanitizer over
# the components that run threads. The ThreadSanitizer build is optimised (its Debug form takes
# many minutes on the reference-synthesizer tests), and FluidSynth's OpenMP pool, which is not
# instrumented, is kept to one thread so it cannot report false races.
sanitize: deps
	@cmake -S . -B $(BUILD)-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTESSALY_SANITIZE=address,undefined > /dev/null
	@cmake --build $(BUILD)-asan -j $(JOBS)
	@cd $(BUILD)-asan && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest -j $(JOBS) --output-on-failure
	@cmake -S . -B $(BUILD)-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALY_SANITIZE=thread > /dev/null
	@cmake --build $(BUILD)-tsan -j $(JOBS)
	@cd $(BUILD)-tsan && OMP_NUM_THREADS=1 TSAN_OPTIONS=halt_on_error=1 \
		ctest -j $(JOBS) -L "$$(cat thread-test-labels)" --output-on-failure

# libFuzzer targets (fuzz/) need clang; they build apart from the g++ tree.
fuzz-build: deps
	@cmake -S fuzz -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 > /dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: fuzz-build
	@bash scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan $(FUZZ_BUILD)
