# Two entry points: `make run` and `make test`. Both install missing Debian
# packages first (as root), configure and build with CMake.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps build run test bench clean

all: build

deps:
	@bash scripts/install_deps.sh

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@$(BUILD)/examples/velquor_example examples/data/bcsstk01.mtx

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	@$(BUILD)/bench/velquor_bench --help

clean:
	@rm -rf $(BUILD)
