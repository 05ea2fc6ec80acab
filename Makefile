# Two commands do everything on a fresh machine:
#   make demo   builds and runs zelmora on the bundled sample landscape
#   make test   builds and runs every test
#   make install  builds and installs the programs, the GDAL module, the manual pages and the
#                 sample under PREFIX (default /usr/local; DESTDIR stages it elsewhere)
# For developers:
#   make sanitize   builds every test under AddressSanitizer + UBSan (build-asan) and runs them
#   make fuzz       builds the libFuzzer targets (clang, build-fuzz) and runs each for FUZZ_SECONDS
#   make fuzz-replay  runs every seed of fuzz/corpus once
BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
PACKAGES = scripts/packages.txt $(wildcard scripts/packages-*.txt)

ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 1
# Any finding stops the run; leaks count as findings.
SANITIZE_FLAGS = -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
# Tests that cap the address space (ulimit -v) or measure peak memory cannot hold under
# AddressSanitizer, whose shadow memory takes terabytes of address space and more resident
# memory; they run in `make test`.
SANITIZE_SKIP = StatedSize\.ShortFile|MemoryFailuresHaveTheirStatus|OutputBufferFailureHasItsStatus
SANITIZE_SKIP := $(SANITIZE_SKIP)|StandTableFollowsTheDataFileNotTheMaximum|HostileFiles\.EndAtOnce|HostileFiles\.FolderEndsAtOnce
SANITIZE_SKIP := $(SANITIZE_SKIP)|MergeRun\.MemoryIsOneZonesTexts
SANITIZE_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

.PHONY: all deps build test demo bench install clean sanitize fuzz-build fuzz fuzz-replay

all: build

deps:
	@scripts/ensure-packages $(PACKAGES)

build: deps
	@scripts/quiet-build $(BUILD) $(JOBS) -DCMAKE_BUILD_TYPE=Release

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

demo: build
	@scripts/demo $(BUILD)

bench: build
	@bench/run $(BUILD)

sanitize: deps
	@$(SANITIZE_ENV) scripts/quiet-build $(ASAN_BUILD) $(JOBS) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" -DCMAKE_C_FLAGS="$(SANITIZE_FLAGS)" \
		-DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE_FLAGS)"
	@cd $(ASAN_BUILD) && $(SANITIZE_ENV) ctest --output-on-failure -j $(JOBS) --timeout 600 \
		-E '$(SANITIZE_SKIP)'

fuzz-build: deps
	@scripts/quiet-build $(FUZZ_BUILD) $(JOBS) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELMORA_FUZZ=ON \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -- --target fuzz_targets

fuzz: fuzz-build
	@JOBS=$(FUZZ_JOBS) fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS)

fuzz-replay: fuzz-build
	@JOBS=$(FUZZ_JOBS) fuzz/run $(FUZZ_BUILD) replay

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
