# Front door: `make demo` and `make test` set up everything on a fresh
# Debian machine (installing missing packages when run as root).

BUILD_DIR   ?= build
PREFIX      ?= /usr/local
JOBS        ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

# Debian packages the build needs, and a file each one installs.
DEPS := cmake:/usr/bin/cmake g++:/usr/bin/g++ make:/usr/bin/make pkgconf:/usr/bin/pkg-config \
        libpcre2-dev:/usr/include/pcre2.h libspdlog-dev:/usr/include/spdlog/spdlog.h \
        libfmt-dev:/usr/include/fmt/format.h libgtest-dev:/usr/include/gtest/gtest.h

TOOLS := quenvo_converter_agenda quenvo_converter_lodas

.PHONY: all deps configure build tools test demo install clean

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

$(BUILD_DIR)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)

configure: deps $(BUILD_DIR)/CMakeCache.txt

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) -- --no-print-directory

tools: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target $(TOOLS) -- --no-print-directory

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

DEMO_DIR := $(BUILD_DIR)/demo

demo: tools
	@rm -rf $(DEMO_DIR) && mkdir -p $(DEMO_DIR)/agenda
	@cp -R examples/agenda/. $(DEMO_DIR)/agenda/
	@echo "== Agenda exports in $(DEMO_DIR)/agenda:"
	@cd $(DEMO_DIR)/agenda && find . -type f | sort
	@echo "== Running quenvo_converter_agenda there:"
	@cd $(DEMO_DIR)/agenda && $(abspath $(BUILD_DIR))/quenvo_converter_agenda
	@echo "== Import files written:"
	@cd $(DEMO_DIR)/agenda && for f in Fehlzeiten_Zusammenfassung_*; do echo "-- $$f"; cat "$$f"; done

install: tools
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD_DIR)

# Benchmark: Release build in its own folder, then bench/run (see its header;
# BENCH_RUNS and MAKE_CORPUS override the runs and the corpus generator).
BENCH_DIR := build-bench

.PHONY: bench
bench: deps
	cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DQUENVO_BUILD_TESTS=OFF
	cmake --build $(BENCH_DIR) -j2
	python3 bench/run --build-dir $(BENCH_DIR)
