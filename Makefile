# Front door: `make demo` and `make test` set up everything on a fresh
# Debian machine (installing missing packages when run as root).

BUILD_DIR   ?= build
PREFIX      ?= /usr/local
JOBS        ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

# Debian packages the build needs, and a file each one installs (clang-19
# checks the reading pass's locks in the tests).
DEPS := cmake:/usr/bin/cmake g++:/usr/bin/g++ make:/usr/bin/make pkgconf:/usr/bin/pkg-config \
        libpcre2-dev:/usr/include/pcre2.h libspdlog-dev:/usr/include/spdlog/spdlog.h \
        libfmt-dev:/usr/include/fmt/format.h libxxhash-dev:/usr/include/xxhash.h \
        libgtest-dev:/usr/include/gtest/gtest.h \
        libboost1.81-dev:/usr/include/boost/unordered/unordered_flat_map.hpp \
        python3:/usr/bin/python3 clang-19:/usr/bin/clang++-19 fuse3:/usr/bin/fusermount3 \
        python3-fusepy:/usr/lib/python3/dist-packages/fusepy.py

TOOLS := quenvo_converter_agenda quenvo_converter_lodas

.PHONY: all deps configure build tools test demo install clean format format-check tidy lint

all: build

deps:
	@missing="$(foreach d,$(DEPS),$(if $(wildcard $(word 2,$(subst :, ,$(d)))),,$(word 1,$(subst :, ,$(d)))))"; \
	missing=$$(echo $$missing); \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing missing packages: $$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "Missing packages. Run: sudo apt-get install -y $$missing"; exit 1; \
	  fi; \
	fi

# A build folder is configured again whenever CMAKE_FLAGS differ from those
# of its last configure, so that flags given later are not ignored: each
# folder keeps the flags in cmake-flags, rewritten only when they change.
.PHONY: FORCE
%/cmake-flags: FORCE
	@mkdir -p $(@D)
	@echo '$(CMAKE_FLAGS)' | cmp -s - $@ || echo '$(CMAKE_FLAGS)' > $@

$(BUILD_DIR)/CMakeCache.txt: $(BUILD_DIR)/cmake-flags | deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)
	@touch $@

configure: deps $(BUILD_DIR)/CMakeCache.txt

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) -- --no-print-directory

tools: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target $(TOOLS) -- --no-print-directory

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

DEMO_DIR := $(BUILD_DIR)/demo

# Copies examples/$(1) into the demo folder and runs tool $(2) there.
define run_demo
	@rm -rf $(DEMO_DIR)/$(1) && mkdir -p $(DEMO_DIR)/$(1)
	@cp -R examples/$(1)/. $(DEMO_DIR)/$(1)/
	@echo "== Input files in $(DEMO_DIR)/$(1):"
	@cd $(DEMO_DIR)/$(1) && find . -type f | sort
	@echo "== Running $(2) there:"
	@cd $(DEMO_DIR)/$(1) && $(abspath $(BUILD_DIR))/$(2)
endef

demo: tools
	$(call run_demo,agenda,quenvo_converter_agenda)
	@echo "== Import files written:"
	@cd $(DEMO_DIR)/agenda && for f in Fehlzeiten_Zusammenfassung_*; do echo "-- $$f"; cat "$$f"; done
	$(call run_demo,lodas,quenvo_converter_lodas)
	@echo "== Merged LODAS files written (Windows-1252, shown as UTF-8 when iconv is there):"
	@cd $(DEMO_DIR)/lodas && for f in Zusammenfassung_*; do echo "-- $$f"; \
	  if command -v iconv >/dev/null 2>&1; then iconv -f WINDOWS-1252 -t UTF-8 "$$f" | sed 's/\r$$//'; \
	  else cat -A "$$f"; fi; done

install: tools
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD_DIR)

# Formatting and static checks: clang-format and clang-tidy as Debian ships
# them (version 19). `make format` rewrites every C++ file in place;
# `make lint` (CI) fails on any file clang-format would change and on any
# clang-tidy finding in src/ (.clang-tidy says which checks, and why not others).
LINT_DEPS := clang-format-19:/usr/bin/clang-format-19 clang-tidy-19:/usr/bin/run-clang-tidy-19
CXX_FILES  = $(shell git ls-files '*.cc' '*.h' '*.h.in')

.PHONY: lint-deps
lint-deps: deps
	@$(MAKE) --no-print-directory deps DEPS="$(LINT_DEPS)"

format: lint-deps
	clang-format-19 -i $(CXX_FILES)

format-check: lint-deps
	clang-format-19 --dry-run -Werror $(CXX_FILES)

tidy: lint-deps configure
	run-clang-tidy-19 -p $(BUILD_DIR) -quiet -j $(JOBS) '$(abspath src)/'

lint: format-check tidy

# Benchmark: Release build in its own folder, then bench/run (see its header;
# BENCH_RUNS, BENCH_SLOW_MS and MAKE_CORPUS override the runs, the slow
# share's delays and the corpus generator, bench/make-corpus; OLD_BUILD=DIR
# times an earlier build's tools in the same rounds). The slow share needs FUSE: its
# packages are installed when missing and possible (as root); without them
# the benchmark says so and skips that part.
BENCH_DIR  := build-bench
BENCH_DEPS := fuse3:/usr/bin/fusermount3 python3-fusepy:/usr/lib/python3/dist-packages/fusepy.py

.PHONY: bench
bench: deps
	-@$(MAKE) --no-print-directory deps DEPS="$(BENCH_DEPS)"
	cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DQUENVO_BUILD_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(BENCH_DIR) -j2
	python3 bench/run --build-dir $(BENCH_DIR) $(if $(OLD_BUILD),--old-build $(OLD_BUILD))

# Sanitizers: the whole suite, tools included, built with AddressSanitizer and
# UndefinedBehaviorSanitizer in a folder of its own.
ASAN_DIR ?= build-asan

# Builds the whole suite, tools included, in folder $(1) with the CMake
# options $(2), and runs it.
define test_in
	cmake -S . -B $(1) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(2) $(CMAKE_FLAGS)
	cmake --build $(1) -j $(JOBS) -- --no-print-directory
	cd $(1) && ctest --output-on-failure -j $(JOBS)
endef

.PHONY: test-asan
test-asan: deps
	$(call test_in,$(ASAN_DIR),-DQUENVO_SANITIZE=ON)

# ThreadSanitizer: the whole suite, tools included, in a folder of its own.
TSAN_DIR ?= build-tsan

.PHONY: test-tsan
test-tsan: deps
	$(call test_in,$(TSAN_DIR),-DQUENVO_SANITIZE_THREAD=ON)

# Fuzzing: the libFuzzer targets of fuzz/, built with clang in a folder of
# their own, each run from its kept corpus fuzz/corpus/<target> (hand-written
# seeds and what fuzz-merge kept of longer runs) for FUZZ_SECONDS_<target>:
# about as long as its count of new inputs took to level off
# (CONTRIBUTING.md has the figures); FUZZ_SECONDS on the command line sets
# one time for all.
# Inputs found on the way collect in $(FUZZ_DIR)/corpus, a crashing input in
# $(FUZZ_DIR)/artifacts, each target's output in $(FUZZ_DIR)/logs.
# `make fuzz-merge` adds to each kept corpus the inputs of $(FUZZ_DIR)/corpus
# that reach code it does not (libFuzzer's -merge=1, smallest inputs first).
# clang 19: clang 14 cannot compile libstdc++ 12's std::expected.
FUZZ_DIR     ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_MAX_LEN ?= 4096
FUZZ_CXX     ?= clang++-19
FUZZ_DEPS    := clang-19:/usr/bin/clang++-19 \
                libclang-rt-19-dev:/usr/lib/llvm-19/lib/clang/19/lib/linux
FUZZERS      := agenda_file_fuzzer agenda_file_name_fuzzer agenda_line_fuzzer format_error_fuzzer \
                lodas_merge_fuzzer file_history_fuzzer agenda_group_fuzzer
FUZZ_ABS     := $(abspath $(FUZZ_DIR))
# Each target's time, in seconds: when its new inputs levelled off.
FUZZ_SECONDS_agenda_file_fuzzer      ?= 120
FUZZ_SECONDS_agenda_file_name_fuzzer ?= 30
FUZZ_SECONDS_agenda_line_fuzzer      ?= 30
FUZZ_SECONDS_format_error_fuzzer     ?= 90
FUZZ_SECONDS_lodas_merge_fuzzer      ?= 120
FUZZ_SECONDS_file_history_fuzzer     ?= 120
FUZZ_SECONDS_agenda_group_fuzzer     ?= 210
# A target's time, in seconds: FUZZ_SECONDS given on the command line
# (`make fuzz FUZZ_SECONDS=20`) for every target, else the target's own.
fuzz_seconds = $(if $(filter command line,$(origin FUZZ_SECONDS)),$(FUZZ_SECONDS),$(or $(FUZZ_SECONDS_$(1)),$(FUZZ_SECONDS)))

.PHONY: fuzz-deps fuzz-build fuzz fuzz-merge
fuzz-deps: deps
	@$(MAKE) --no-print-directory deps DEPS="$(FUZZ_DEPS)"

$(FUZZ_DIR)/CMakeCache.txt: $(FUZZ_DIR)/cmake-flags | fuzz-deps
	cmake -S . -B $(FUZZ_DIR) -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQUENVO_FUZZ=ON -DQUENVO_BUILD_TESTS=OFF $(CMAKE_FLAGS)
	@touch $@

fuzz-build: fuzz-deps $(FUZZ_DIR)/CMakeCache.txt
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target $(FUZZERS) -- --no-print-directory

# The targets change their working folder, so every path handed over is absolute.
fuzz: fuzz-build
	@mkdir -p $(FUZZ_ABS)/artifacts $(FUZZ_ABS)/logs
	@set -e; for run in $(foreach t,$(FUZZERS),$(t):$(call fuzz_seconds,$(t))); do \
	  t=$${run%:*}; seconds=$${run##*:}; \
	  mkdir -p $(FUZZ_ABS)/corpus/$$t; \
	  echo "== $$t: $$seconds s"; \
	  if ! $(FUZZ_ABS)/fuzz/$$t $(FUZZ_ABS)/corpus/$$t $(abspath fuzz/corpus)/$$t \
	      -max_total_time=$$seconds -max_len=$(FUZZ_MAX_LEN) -timeout=10 \
	      -artifact_prefix=$(FUZZ_ABS)/artifacts/$$t- -print_final_stats=1 \
	      > $(FUZZ_ABS)/logs/$$t.log 2>&1; then \
	    tail -n 60 $(FUZZ_ABS)/logs/$$t.log; echo "$$t failed; crashing input in $(FUZZ_DIR)/artifacts"; exit 1; \
	  fi; \
	  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' $(FUZZ_ABS)/logs/$$t.log; \
	done

# The kept corpora grow only by this, run by hand after a longer `make fuzz`;
# commit what it adds.
fuzz-merge: fuzz-build
	@mkdir -p $(FUZZ_ABS)/logs
	@set -e; for t in $(FUZZERS); do \
	  mkdir -p fuzz/corpus/$$t $(FUZZ_ABS)/corpus/$$t; \
	  if ! $(FUZZ_ABS)/fuzz/$$t -merge=1 -max_len=$(FUZZ_MAX_LEN) -timeout=10 \
	      $(abspath fuzz/corpus)/$$t $(FUZZ_ABS)/corpus/$$t > $(FUZZ_ABS)/logs/$$t-merge.log 2>&1; then \
	    tail -n 30 $(FUZZ_ABS)/logs/$$t-merge.log; exit 1; \
	  fi; \
	  echo "== $$t: $$(ls fuzz/corpus/$$t | wc -l) inputs kept"; \
	done

# Windows: both tools cross-built as static 64-bit programs with mingw-w64, in
# a folder of their own, against PCRE2, fmt and spdlog cross-built from Debian's
# sources and GoogleTest from /usr/src (cmake/build-windows-deps, once, into
# $(WIN_DEPS_DIR)). `make windows` packs the release zip, the installer (MSI,
# with wixl) and their SHA256SUMS into dist/, the same bytes from every clone
# of a commit (dated SOURCE_DATE_EPOCH, by default the commit's date); with
# SIGN_PKCS12=FILE (SIGN_PASSWORD_FILE=FILE, SIGN_TIMESTAMP_URL=URL) it signs
# both programs first and the installer after it is built. `make test-windows`
# runs the whole suite under Wine through CTest, the installer's tests in a
# Wine prefix of their own with a virtual X display (Xvfb).
WIN_DIR       ?= build-windows
WIN_DEPS_DIR  ?= build-windows-deps
WIN_TOOLCHAIN := cmake/mingw-w64-x86_64.cmake
WIN_PREFIX    := $(abspath $(WIN_DEPS_DIR))/prefix
WIN_WINE      := $(abspath $(WIN_DIR))/wine
WIN_PKGS      := g++-mingw-w64-x86-64-posix:/usr/bin/x86_64-w64-mingw32-g++-posix \
                 binutils-mingw-w64-x86-64:/usr/bin/x86_64-w64-mingw32-windres \
                 wine64:/usr/lib/wine/wine64 dpkg-dev:/usr/bin/dpkg-source \
                 tmux:/usr/bin/tmux bsdutils:/usr/bin/script osslsigncode:/usr/bin/osslsigncode \
                 python3:/usr/bin/python3
WIN_DEPS_SCRIPTS := cmake/build-windows-deps cmake/fetch-debian-source packaging/windows/write-third-party
SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2>/dev/null)
SIGN_PKCS12        ?=
SIGN_PASSWORD_FILE ?=
SIGN_TIMESTAMP_URL ?=
# The installer: wixl and msibuild build it, faketime stops the clock for it;
# its tests under Wine need a virtual display and a hand on the keyboard.
WIN_PKGS      += wixl:/usr/bin/wixl msitools:/usr/bin/msibuild faketime:/usr/bin/faketime \
                 xvfb:/usr/bin/Xvfb xdotool:/usr/bin/xdotool

.PHONY: windows-deps windows test-windows
windows-deps: deps
	@$(MAKE) --no-print-directory deps DEPS="$(WIN_PKGS)"

$(WIN_PREFIX)/.complete: $(WIN_DEPS_SCRIPTS) | windows-deps
	JOBS=$(JOBS) cmake/build-windows-deps $(WIN_DEPS_DIR) $(WIN_TOOLCHAIN)

$(WIN_DIR)/CMakeCache.txt: $(WIN_DIR)/cmake-flags | $(WIN_PREFIX)/.complete
	cmake -S . -B $(WIN_DIR) -DCMAKE_TOOLCHAIN_FILE=$(WIN_TOOLCHAIN) \
	  -DQUENVO_WINDOWS_DEPS=$(WIN_PREFIX) -DQUENVO_WINEPREFIX=$(WIN_WINE) $(CMAKE_FLAGS)
	@touch $@

# Created once before the tests, so that parallel tests never race to create it.
$(WIN_WINE)/system.reg: | windows-deps
	cmake/wine-run $(WIN_WINE) wineboot -i

windows: windows-deps $(WIN_PREFIX)/.complete $(WIN_DIR)/CMakeCache.txt
	@sed 's/^/Bundled: /' $(WIN_PREFIX)/versions
	SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH) QUENVO_SIGN_PKCS12=$(and $(SIGN_PKCS12),$(abspath $(SIGN_PKCS12))) \
	  QUENVO_SIGN_PASSWORD_FILE=$(and $(SIGN_PASSWORD_FILE),$(abspath $(SIGN_PASSWORD_FILE))) \
	  QUENVO_SIGN_TIMESTAMP_URL=$(SIGN_TIMESTAMP_URL) \
	  cmake --build $(WIN_DIR) -j $(JOBS) --target windows_release -- --no-print-directory

# Now and then Wine fails to start a test program at all (it fails at once,
# with no output); cmake/wine-run gives only that one more try.
test-windows: windows-deps $(WIN_PREFIX)/.complete $(WIN_DIR)/CMakeCache.txt $(WIN_WINE)/system.reg
	cmake --build $(WIN_DIR) -j $(JOBS) -- --no-print-directory
	cd $(WIN_DIR) && ctest --output-on-failure -j $(JOBS)
