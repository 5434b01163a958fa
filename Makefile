# Thin wrapper over CMake: `make test` installs what is missing, builds and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# Fuzzing: a clang build of its own; FUZZ_SECONDS per target, FUZZ_JOBS targets at a time.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 180
FUZZ_CI_SECONDS ?= 30
FUZZ_JOBS ?= 3

.PHONY: all deps configure build test bench fuzz-build fuzz fuzz-ci clean

all: build

deps:
	./scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNORVIK_SANITIZE=ON $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 600

bench: deps
	cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORVIK_SANITIZE=OFF
	cmake --build build-release -j $(JOBS)
	@for b in build-release/bench/*_bench; do [ -x "$$b" ] && "$$b"; done

fuzz-build: deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DNORVIK_SANITIZE=ON \
	  -DNORVIK_BUILD_FUZZERS=ON -DNORVIK_BUILD_TESTS=OFF -DNORVIK_BUILD_BENCHMARKS=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target norvik_fuzzers

fuzz: fuzz-build
	./fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS)

fuzz-ci: fuzz-build
	./fuzz/run $(FUZZ_BUILD) $(FUZZ_CI_SECONDS) $(FUZZ_JOBS)

clean:
	rm -rf $(BUILD) build-release $(FUZZ_BUILD)
