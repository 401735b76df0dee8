# One entry point for set-up, build and tests. Every package the project needs is
# installed by `make deps`; nothing has to be installed by hand.

PACKAGES := build-essential cmake ninja-build clang libclang-rt-14-dev \
            googletest libgtest-dev libgmock-dev libbenchmark-dev \
            zlib1g-dev libpng-dev libgif-dev libsndfile1-dev libsoxr-dev libwebp-dev libvpx-dev libwebm-dev libsdl2-dev pkg-config \
            help2man clang-format libasound2-dev xvfb libxtst-dev libx11-dev openbox nlohmann-json3-dev \
            emscripten chromium python3 console-data console-setup-linux

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
WEB_BUILD ?= build-web
WEB_PORT ?= 8000
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: deps build build-asan programs check test test-normal test-asan bench demo install uninstall \
        fuzz fuzz-smoke clean format format-check web web-serve web-bench

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:" $$missing; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi
	@# The browser tests' driver, from the lock file; it never downloads a browser of its own.
	@if [ ! -f web/node_modules/.package-lock.json ] || [ web/package-lock.json -nt web/node_modules/.package-lock.json ]; then \
	  cd web && npm ci --no-audit --no-fund --loglevel=error; \
	fi

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON

# Debian's emscripten runs its JavaScript tools with the machine's node, which finds their
# modules only where Debian keeps them. Its system libraries come prebuilt with it: nothing is
# built into its cache, and nothing is downloaded.
EMENV := NODE_PATH=/usr/share/nodejs
$(WEB_BUILD)/build.ninja:
	$(EMENV) emcmake cmake -S web -B $(WEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# Only the programs and tools, not the tests, benchmarks or fuzz replays.
programs: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target programs

# The web page: a static site in $(WEB_BUILD)/site, served by any static server.
web: deps $(WEB_BUILD)/build.ninja
	$(EMENV) cmake --build $(WEB_BUILD) -j $(JOBS)

# The site on this machine only, at http://localhost:$(WEB_PORT)/ (localhost, so that the page
# may play sound).
web-serve: web
	cd $(WEB_BUILD)/site && python3 -m http.server --bind 127.0.0.1 $(WEB_PORT)

# The web page's speed in Chromium, against the native programs (figures only).
web-bench: web programs
	node bench/web/page_bench.mjs $(WEB_BUILD)/site $(BUILD)

# The plain build's tests only, the web page's among them; `make test` adds the sanitized build.
check: build web
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-normal: check

test-asan: build-asan
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

test: format-check test-normal test-asan

# Every C++ file in the repository's format (.clang-format); `make format` rewrites them so.
FORMATTED = $(shell git ls-files '*.cpp' '*.h' 2>/dev/null)
format: deps
	clang-format -i $(FORMATTED)

format-check: deps
	@clang-format --dry-run --Werror $(FORMATTED) || { echo "Some files are not formatted: run make format"; exit 1; }

# The sample show: made from code into $(BUILD)/sample, then played in a window (Esc ends it).
# Where no window opens (no display, or one no X server answers), one pass of it is recorded
# instead, as show.gif and its song as song.wav (tools/demo.sh).
demo: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target showplay fmtune makeshow
	tools/demo.sh $(BUILD)

bench: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; $$b || exit 1; done

# The programs and tools into $(DESTDIR)$(PREFIX)/bin, a manual page each (made from its --help)
# into share/man/man1, and the README with CONTRIBUTING.md and docs/ into share/doc; the list of
# what was installed stays in $(BUILD)/installed_files.txt for `make uninstall`.
install: programs
	cmake --build $(BUILD) -j $(JOBS) --target man
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)
	cp $(BUILD)/install_manifest.txt $(BUILD)/installed_files.txt

# Every file the last `make install` from $(BUILD) put in place, and the kit's doc folder.
uninstall:
	DESTDIR=$(DESTDIR) cmake -DMANIFEST=$(BUILD)/installed_files.txt -P cmake/uninstall.cmake

# libFuzzer targets, built with clang: make fuzz, then run build-fuzz/fuzz/NAME/fuzz_NAME CORPUS_DIR
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFUZZ=ON
	cmake --build build-fuzz -j $(JOBS)

# Each libFuzzer target for a short while from its kept inputs (CI runs this after the tests).
FUZZ_SECONDS ?= 20
fuzz-smoke: fuzz
	@set -e; for f in build-fuzz/fuzz/*/fuzz_*; do \
	  name=$$(basename $$f | sed 's/^fuzz_//'); corpus=$$(mktemp -d); \
	  [ -d fuzz/regressions/$$name ] && cp fuzz/regressions/$$name/* $$corpus/ 2>/dev/null || true; \
	  echo "== fuzzing $$name for $(FUZZ_SECONDS) s"; \
	  $$f -max_total_time=$(FUZZ_SECONDS) -close_fd_mask=1 $$corpus > $$corpus.log 2>&1 || { tail -n 40 $$corpus.log; exit 1; }; \
	  tail -n 1 $$corpus.log; rm -rf $$corpus $$corpus.log; \
	done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(WEB_BUILD) build-fuzz
