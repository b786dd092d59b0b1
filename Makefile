# Thin entry points; CMake does the building.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: deps bench-deps configure build run unit test bench install package clean

deps:
	tools/install-deps.sh

# The peer programs that bench/side_by_side.py compares the service with.
bench-deps:
	tools/install-deps.sh --bench-peers

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Builds and starts the service on http://127.0.0.1:8080.
run: build
	$(BUILD_DIR)/run/tavrel

# Builds and runs the tests that need neither the built service nor a browser.
unit: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) --timeout 300 -LE 'e2e|package'

# Builds and runs every test (the CI command).
test: build
	@cat $(BUILD_DIR)/test-isolation.txt
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) --timeout 900

bench: build
	tools/run-benchmarks.sh $(BUILD_DIR)

install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# A Debian package of the programs and resources, in $(BUILD_DIR)/package/.
package: build
	cd $(BUILD_DIR) && cpack -G DEB -B package

clean:
	rm -rf $(BUILD_DIR)
