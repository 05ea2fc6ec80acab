# Two commands do everything on a fresh machine:
#   make demo   builds and runs zelmora on the bundled sample landscape
#   make test   builds and runs every test
BUILD ?= build
JOBS ?= $(shell nproc)
PACKAGES = scripts/packages.txt $(wildcard scripts/packages-*.txt)

.PHONY: all deps build test demo bench clean

all: build

deps:
	@scripts/ensure-packages $(PACKAGES)

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	@scripts/demo $(BUILD)

bench: build
	@bench/run $(BUILD)

clean:
	rm -rf $(BUILD)
