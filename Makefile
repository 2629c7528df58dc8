# Thin front door over CMake. Every target installs what is missing first.
BUILD      ?= build
BUILD_ASAN ?= build-asan
JOBS       ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps build test test-asan demo demo-web bench fuzz test-arm64 clean

all: build

deps:
	@sh scripts/setup-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DWG_WERROR=$${WG_WERROR:-OFF} $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(BUILD_ASAN) -DWG_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
	      -DWG_WERROR=$${WG_WERROR:-OFF} $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	cd $(BUILD_ASAN) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    ctest --output-on-failure -j $(JOBS)

demo: build
	sh demo/run.sh $(BUILD)

demo-web: build
	sh web/demo.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_BENCH) $(BUILD_FUZZ) $(BUILD_ARM64)

# The benchmarks: method costs as ratios to the store's own floor; the web
# host's memory and the owner's latencies under each attack of a hostile
# LAN; and the web page's drawing of 5000 peers against its targets; built
# in a folder of their own so that the option stays out of the test build.
BUILD_BENCH ?= build-bench
bench: deps
	cmake -S . -B $(BUILD_BENCH) -DWG_BENCH=ON -DWG_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD_BENCH) -j $(JOBS)
	$(BUILD_BENCH)/wg_bench
	$(BUILD_BENCH)/web_attack_bench
	@# The page's render benchmark in headless chromium (77: no chromium here).
	sh tests/web/browser/run.sh $(BUILD_BENCH) render_bench.js || [ $$? -eq 77 ]

# The suite cross-built for AArch64 (char is unsigned there) and run under
# qemu's user-mode emulator.
BUILD_ARM64 ?= build-arm64
.PHONY: test-arm64
test-arm64: deps
	@sh scripts/setup-arm64.sh
	cmake -S . -B $(BUILD_ARM64) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/aarch64-linux-gnu.cmake \
	      -DWG_WERROR=$${WG_WERROR:-OFF} $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD_ARM64) -j $(JOBS)
	sh cmake/qemu-wrap.sh $(BUILD_ARM64) rpc-host quci provider-fake
	cd $(BUILD_ARM64) && ctest --output-on-failure -j $(JOBS)

# The libFuzzer targets, each run for FUZZ_SECONDS (60 by default).
BUILD_FUZZ   ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz:
	@sh scripts/setup-deps.sh clang-14 libclang-rt-14-dev
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(BUILD_FUZZ) -DWG_FUZZ=ON -DWG_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD_FUZZ) -j $(JOBS) --target fuzz_targets
	sh fuzz/run.sh $(BUILD_FUZZ) $(FUZZ_SECONDS)

# The roads with a real kernel WireGuard: Debian's kernel, unpacked into the
# build folder (never installed), boots under qemu (TCG) once per road.
# WG_VM_REQUIRED=1 turns a guest that cannot start here into a failure.
BUILD_VM ?= $(BUILD)/vm
.PHONY: test-vm
test-vm: build
	sh scripts/setup-vm.sh $(BUILD_VM)/packages
	cmake -S tests/vm -B $(BUILD_VM)/suite -DVM_PACKAGES=$(abspath $(BUILD_VM)/packages) \
	      -DWG_BUILD_DIR=$(abspath $(BUILD)) >/dev/null
	cmake --build $(BUILD_VM)/suite
	cd $(BUILD_VM)/suite && ctest --output-on-failure -j $(JOBS)
