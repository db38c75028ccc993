# Front door: `make run`, `make test`, `make bench`.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps build run test test-unit test-asan bench fuzz fuzz-ci package format clean windows \
	windows-deps windows-build test-windows

all: build

deps:
	@bash scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTABVANE_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/run $(BUILD)

# The C++ format check; clang-tidy over src/; every test: unit, Qt offscreen,
# acceptance; then a short fuzzing run of each fuzz target, the same inputs on
# every run (`fuzz/run ci`); then the unit tests again under AddressSanitizer
# + UndefinedBehaviorSanitizer.
test: build
	bash scripts/check-format
	JOBS=$(JOBS) bash scripts/check-tidy $(BUILD)
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)
	$(MAKE) fuzz-ci
	$(MAKE) test-asan

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTABVANE_WERROR=ON \
	  -DTABVANE_SANITIZE=ON -DTABVANE_GUI=OFF -DTABVANE_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) -L unit

# The .deb of both programs ($(PACKAGE_BUILD)/tabvane_VERSION_ARCH.deb): only
# what building them needs is installed, and only the shipped targets are
# built, in a folder of their own (no tests, no benchmarks).
PACKAGE_BUILD ?= build-package

package:
	@bash scripts/install-deps --package
	cmake -S . -B $(PACKAGE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTABVANE_WERROR=ON \
	  -DTABVANE_TESTS=OFF -DTABVANE_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	cd $(PACKAGE_BUILD) && cpack -G DEB

bench: build
	@bash bench/run $(BUILD)

# Every fuzz target for FUZZ_SECONDS each, from a new random seed; one target
# for longer: `fuzz/run run_fuzzer 3600` (see README.md).
FUZZ_SECONDS ?= 45

fuzz: deps
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash fuzz/run

# Every fuzz target for a fixed number of inputs from a fixed seed, as CI runs them.
fuzz-ci: deps
	bash fuzz/run ci

# tabvane-cli for 64-bit Windows, cross-compiled with MinGW-w64:
# dist/windows/tabvane-cli.exe (static, no DLL beside it). The libraries are
# built once from Debian's sources into $(WIN_BUILD)/deps (see docs/windows.md).
WIN_BUILD ?= build-windows
WIN_JOBS  ?= 2

windows-deps:
	@bash scripts/install-deps --windows
	@bash scripts/add-deb-src
	JOBS=$(WIN_JOBS) bash scripts/build-windows-deps $(WIN_BUILD)/deps

windows-build: windows-deps
	cmake -S . -B $(WIN_BUILD)/tabvane -G Ninja -DCMAKE_BUILD_TYPE=Release -DTABVANE_WERROR=ON \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake \
	  -DTABVANE_WINDOWS_DEPS=$(CURDIR)/$(WIN_BUILD)/deps/prefix \
	  -DTABVANE_GUI=OFF -DTABVANE_BENCH=OFF $(CMAKE_FLAGS)

windows: windows-build
	cmake --build $(WIN_BUILD)/tabvane -j $(WIN_JOBS) --target tabvane-cli
	mkdir -p dist/windows
	cp $(WIN_BUILD)/tabvane/src/cli/tabvane-cli.exe dist/windows/

# The unit tests and tabvane-cli.exe under Wine, the results compared with
# the Linux build's (scripts/test-windows).
test-windows: windows
	cmake --build $(WIN_BUILD)/tabvane -j $(WIN_JOBS)
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTABVANE_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target tabvane-cli
	bash scripts/test-windows $(WIN_BUILD)/tabvane $(BUILD)

# Rewrites every C++ file to .clang-format.
format:
	bash scripts/check-format --fix

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(PACKAGE_BUILD) build-fuzz $(WIN_BUILD) dist
