# Thin wrapper over CMake: `make test` installs what is missing, builds and runs every test.
BUILD ?= build
TSAN_BUILD ?= build-tsan
RELEASE_BUILD ?= build-release
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# The test tree keeps the debug information sanitizer reports and backtraces need (functions and
# lines): the library compiles about a sixth faster than with -g, and links lighter.
# `make test DEBUG_INFO=-g` gives a tree to step through in a debugger.
DEBUG_INFO ?= -g1
# clang compiles the sanitizer builds several times faster than gcc (an ASan and UBSan test unit:
# 81 s against 326 s), which is most of CI's time on a small machine.
COMPILERS ?= -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
# The thread-checking tree uses clang too. Boost.Regex's shared block cache (synchronised inside
# the uninstrumented Boost library) reads as a data race under clang's ThreadSanitizer;
# cmake/tsan.supp names only the frames that fill those blocks, so races in our own code are
# still reported.
TSAN_COMPILERS ?= $(COMPILERS)
# Tests that start threads carry "Thread" in their name; `make tsan` builds the test binaries
# that hold such cases and runs those cases (a GoogleTest filter).
TSAN_TESTS ?= *Thread*
# The TSan build keeps only what its reports need (functions and lines, -g1), which compiles
# faster than -g.

# The trees that build no English pack (thread-checking, fuzzing) run their pack cases on the
# test tree's, when it has one; they skip them otherwise.
ENGLISH_PACK ?= $(abspath $(BUILD))/lang/english

# Fuzzing: `make fuzz` in an optimised clang build of its own, FUZZ_SECONDS per target,
# FUZZ_JOBS targets at a time. `make fuzz-ci`'s short runs use the test tree's fuzz targets
# instead (its library objects carry the coverage instrumentation), so CI compiles the library
# once, not twice.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 180
FUZZ_CI_SECONDS ?= 30
# The test tree's library objects carry only libFuzzer's coverage counters: the comparison hooks
# of the full instrumentation cost every test that runs library code (and a fifth more
# compile), and CI's short runs over the corpora gain little from them. `make fuzz` keeps the
# full set.
FUZZ_CI_COVERAGE ?= -fsanitize-coverage=inline-8bit-counters,pc-table
# Seconds one input may take before it counts as a hang: the test tree's targets run
# unoptimised code, four to five times slower than the fuzz tree's (a 49-byte lexicon line of
# nested repeat counts: 3.8 s there, 16.6 s here).
FUZZ_TIMEOUT ?= 10
FUZZ_CI_TIMEOUT ?= 50
FUZZ_JOBS ?= 3
# -O1 with line tables only compiles faster than -O2 -g; findings still show file and line.
FUZZ_OPT ?= -O1 -gline-tables-only -DNDEBUG

.PHONY: all deps configure build pack domain run test tsan release bench package fuzz-build fuzz fuzz-ci clean

all: build

deps:
	./scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNORVIK_SANITIZE=ON \
	  -DNORVIK_BUILD_BENCHMARKS=OFF -DNORVIK_BUILD_FUZZERS=ON \
	  '-DCMAKE_C_FLAGS_DEBUG=$(DEBUG_INFO)' '-DCMAKE_CXX_FLAGS_DEBUG=$(DEBUG_INFO)' \
	  '-DNORVIK_FUZZ_COVERAGE_FLAGS=$(FUZZ_CI_COVERAGE)' $(COMPILERS) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The English language pack, generated into $(BUILD)/lang/english from Debian data packages
# (`make build` makes it too).
pack: configure
	cmake --build $(BUILD) -j $(JOBS) --target english_pack

# The English sample domain, compiled from lang/english/sample into $(BUILD)/domains
# (`make build` makes it too).
domain: configure
	cmake --build $(BUILD) -j $(JOBS) --target english_sample_domain

# The main job: the English pack and the sample domain over a text, its concepts printed.
# `make run FILE=path` or `make run TEXT="..."`; lang/english/sample.txt by default.
FILE ?= lang/english/sample.txt
TEXT ?=
run: export RUN_FILE = $(FILE)
run: export RUN_TEXT = $(TEXT)
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target nvk english_pack english_sample_domain
	@input="$$RUN_FILE"; \
	if [ -n "$$RUN_TEXT" ]; then input=$$(mktemp); printf '%s\n' "$$RUN_TEXT" > "$$input"; fi; \
	$(BUILD)/tools/console/nvk --durpak $(BUILD)/lang/english \
	  -p english,$(BUILD)/domains/english-sample.dom --tool json -f "$$input" 2>/dev/null \
	  | ./scripts/show-concepts "$$input"; status=$$?; \
	if [ -n "$$RUN_TEXT" ]; then rm -f "$$input"; fi; exit $$status

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 600

tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNORVIK_SANITIZE=OFF \
	  -DNORVIK_TSAN=ON -DNORVIK_BUILD_BENCHMARKS=OFF '-DNORVIK_TSAN_FILTER=$(TSAN_TESTS)' \
	  -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
	  $(TSAN_COMPILERS) $(CMAKE_FLAGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target norvik_tsan_tests
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(abspath cmake/tsan.supp) $$TSAN_OPTIONS" \
	  NORVIK_ENGLISH_PACK=$(ENGLISH_PACK) \
	  ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) --timeout 600 \
	  -L tsan --no-tests=error

release: deps
	cmake -S . -B $(RELEASE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORVIK_SANITIZE=OFF \
	  -DNORVIK_TSAN=OFF -DNORVIK_BUILD_BENCHMARKS=ON $(CMAKE_FLAGS)
	cmake --build $(RELEASE_BUILD) -j $(JOBS)

# A Debian package of an optimised tree (programs, library, headers, the English pack and the
# sample domain under /usr), written into $(RELEASE_BUILD)/.
package: release
	cmake -S . -B $(RELEASE_BUILD) -DNORVIK_INSTALL_RPATH=OFF \
	  -DNORVIK_PYTHON_SITE=lib/python3/dist-packages
	cmake --build $(RELEASE_BUILD) -j $(JOBS) --target all english_pack english_sample_domain
	cd $(RELEASE_BUILD) && cpack -G DEB
	-lintian --no-tag-display-limit $(RELEASE_BUILD)/norvik_*.deb

bench: release
	@for b in $(RELEASE_BUILD)/bench/*_bench; do [ -x "$$b" ] && "$$b"; done

fuzz-build: deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DNORVIK_SANITIZE=ON \
	  -DNORVIK_BUILD_FUZZERS=ON -DNORVIK_BUILD_TESTS=OFF -DNORVIK_BUILD_BENCHMARKS=OFF \
	  '-DCMAKE_C_FLAGS_RELWITHDEBINFO=$(FUZZ_OPT)' '-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$(FUZZ_OPT)'
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target norvik_fuzzers

fuzz: fuzz-build
	NORVIK_ENGLISH_PACK=$(ENGLISH_PACK) FUZZ_TIMEOUT=$(FUZZ_TIMEOUT) \
	  ./fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS)

fuzz-ci: configure
	cmake --build $(BUILD) -j $(JOBS) --target norvik_fuzzers english_pack
	NORVIK_ENGLISH_PACK=$(ENGLISH_PACK) FUZZ_TIMEOUT=$(FUZZ_CI_TIMEOUT) \
	  ./fuzz/run $(BUILD) $(FUZZ_CI_SECONDS) $(FUZZ_JOBS)

clean:
	rm -rf $(BUILD) $(TSAN_BUILD) $(RELEASE_BUILD) $(FUZZ_BUILD)
