# The two commands of the README: `make run` and `make test`. Both install what a
# fresh Debian machine lacks first.

BUILD_TEST    ?= build
BUILD_RELEASE ?= build-release
BUILD_BENCH   ?= build-bench
JOBS          ?= $(shell nproc)
# CI builds the sanitizer tree with clang and ZENTORA_FUZZ: its libraries also carry the
# fuzzer's coverage, so the fuzz targets link them (fuzz/run.sh with FUZZ_BUILD) instead
# of a build of their own. The release test tree stays g++, so both compilers build the
# program warning-free. `make test` elsewhere keeps the default compiler.
TEST_CLANG ?= $(if $(CI),ON)

APT_PACKAGES := python3-ezdxf g++ cmake ninja-build make libgtest-dev libgmock-dev libbenchmark-dev libpng-dev libfreetype-dev fonts-dejavu-core lua5.4 \
                libsdl2-dev libx11-dev libxtst-dev xvfb xauth ccache ghostscript \
                libfontconfig-dev libcairo2-dev poppler-utils imagemagick ffmpeg lld \
                $(if $(TEST_CLANG),clang libclang-rt-14-dev)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# The two test trees compile every test file with the same command, so the compiler
# cache builds it once for both (paths taken relative to the checkout).
CCACHE_BASEDIR ?= $(CURDIR)
CCACHE_NOHASHDIR ?= true
export CCACHE_BASEDIR CCACHE_NOHASHDIR

# CI builds warning-free or not at all.
WERROR := $(if $(CI),ON,OFF)
# CI starts with no compiler cache: its test programs share a precompiled gtest header,
# and its release test tree links the test objects of the sanitizer tree (`make test`
# first) rather than compiling the same files again.
TEST_PCH ?= $(if $(CI),ON,OFF)
TEST_OBJECTS_FROM ?= $(if $(CI),$(CURDIR)/$(BUILD_TEST))

.PHONY: all deps run test test-release build-test build-test-release test-only test-release-only bench build-release clean check-layers

all: build-release

deps:
	@missing=""; \
	for p in $(APT_PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update -q && $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $$missing; \
	fi

build-release: deps
	cmake -S . -B $(BUILD_RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DZENTORA_TESTS=OFF -DZENTORA_UNITY=ON -DZENTORA_WERROR=$(WERROR)
	cmake --build $(BUILD_RELEASE) --target zentora zentora_data

# Without a display the program runs on a virtual frame buffer (tools/run.sh).
run: build-release
	tools/run.sh ./$(BUILD_RELEASE)/bin/zentora $(BUILD_RELEASE)/data

# Tests run with AddressSanitizer and UndefinedBehaviorSanitizer: bad input must
# never read or write outside what it was given. Stack frames of returned calls are
# kept poisoned, so a pointer into one is caught rather than read by luck.
# build-test and build-test-release build a tree, test-only and test-release-only run
# the suite of a tree built (CI builds the release tree while the sanitizer tree's
# tests run). Goals are made one after another, in the order given.
.NOTPARALLEL:
test: build-test test-only

build-test: deps
	$(if $(TEST_CLANG),CC=clang CXX=clang++) cmake -S . -B $(BUILD_TEST) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENTORA_SANITIZE=ON \
	  -DZENTORA_UNITY=ON -DZENTORA_WERROR=$(WERROR) -DZENTORA_TEST_PCH=$(TEST_PCH) $(if $(TEST_CLANG),-DZENTORA_FUZZ=ON)
	cmake --build $(BUILD_TEST) -j $(JOBS)

# The layer order read from the built libraries' symbol tables and the folders' includes.
check-layers:
	python3 tools/check_layers.py $(BUILD_TEST)

test-only:
	ASAN_OPTIONS=$${ASAN_OPTIONS:+$$ASAN_OPTIONS:}detect_stack_use_after_return=1 \
	  ctest --test-dir $(BUILD_TEST) --output-on-failure -j $(JOBS)

# The whole suite again in a plain optimised build.
BUILD_TEST_RELEASE ?= build-test-release
test-release: build-test-release test-release-only

build-test-release: deps
	$(if $(TEST_OBJECTS_FROM),cmake --build $(TEST_OBJECTS_FROM) -j $(JOBS))
	$(if $(TEST_CLANG),CC=gcc CXX=g++) cmake -S . -B $(BUILD_TEST_RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DZENTORA_UNITY=ON -DZENTORA_WERROR=$(WERROR) \
	  -DZENTORA_TEST_PCH=$(TEST_PCH) -DZENTORA_TEST_OBJECTS_FROM=$(TEST_OBJECTS_FROM)
	cmake --build $(BUILD_TEST_RELEASE) -j $(JOBS)

test-release-only:
	ctest --test-dir $(BUILD_TEST_RELEASE) --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B $(BUILD_BENCH) -G Ninja -DCMAKE_BUILD_TYPE=Release -DZENTORA_TESTS=OFF -DZENTORA_BENCH=ON -DZENTORA_UNITY=ON
	cmake --build $(BUILD_BENCH)
	@for b in $(BUILD_BENCH)/bench/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD_TEST) $(BUILD_TEST_RELEASE) $(BUILD_RELEASE) $(BUILD_BENCH)
