# vexkit: `make demo` opens the event map on the bundled data, `make test` runs every test.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test demo bench package docs sanitize tsan fuzz fuzz-configure fuzz-smoke clean

all: build

deps:
	@scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j$(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j$(JOBS)

demo: build
	scripts/demo $(BUILD_DIR)

bench: build
	scripts/bench $(BUILD_DIR)

# Debian packages (libvexkit-x11-0, libvexkit-dev, vexkit, vexkit-data) in $(BUILD_DIR)/packages,
# checked with lintian.
package: build
	scripts/package $(BUILD_DIR)

# API reference of the installed headers in $(BUILD_DIR)/docs/api/html;
# Doxygen's warnings go to $(BUILD_DIR)/docs/api/warnings.log.
docs: deps
	mkdir -p $(BUILD_DIR)/docs/api
	VEXKIT_DOCS_OUT=$(abspath $(BUILD_DIR))/docs/api doxygen docs/api/Doxyfile
	@echo "API reference: $(BUILD_DIR)/docs/api/html/index.html ($$(wc -l < $(BUILD_DIR)/docs/api/warnings.log) warnings in warnings.log)"

# Address and undefined-behaviour sanitizers over the whole test suite.
sanitize: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVEXKIT_SANITIZE=ON -DVEXKIT_BENCH=OFF
	cmake --build build-asan -j$(JOBS)
	cd build-asan && LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
		UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest --output-on-failure -j$(JOBS)

# Thread sanitizer over the threaded parts: worker pool, per-thread error
# register, data-vector store, event view with a concurrent writer, map-data
# reader and tile cache, the image rendering on worker threads, and vector
# layers, coded symbols and station paths built and painted on the pool.
tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DVEXKIT_TSAN=ON -DVEXKIT_BENCH=OFF
	cmake --build build-tsan -j$(JOBS)
	cd build-tsan && ctest --output-on-failure -j$(JOBS) -R 'Worker|Thread|Concurren|Cache|EventView|GxMap|MapDataImage|MapDataVector|PolypointSameness|PolypointPath|Density|MapEventsBackground|MapEventsServer'

# libFuzzer targets (clang, with AddressSanitizer and UBSan); run one with e.g.
#   build-fuzz/tests/fuzz/fuzz_paramtree -max_total_time=60 tests/fuzz/corpus/paramtree
fuzz: fuzz-configure
	cmake --build build-fuzz -j$(JOBS)

fuzz-configure: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXKIT_FUZZ=ON -DVEXKIT_BENCH=OFF

# Every fuzz target a few seconds (FUZZ_SECONDS, default 5) on its seed corpus;
# builds only the fuzz targets.
fuzz-smoke: fuzz-configure
	cmake --build build-fuzz -j$(JOBS) --target fuzz-smoke

clean:
	rm -rf $(BUILD_DIR) build-asan build-tsan build-fuzz
