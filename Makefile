# The two commands of the README: `make run` plays the intro, `make test`
# builds and runs every test. Both install missing Debian packages first.
# The builds are CMake presets (CMakePresets.json): default in build/,
# sanitize (ASan and UBSan) in build-sanitize/, tsan in build-tsan/.
# WERROR=ON makes warnings errors (CI builds so).
WERROR ?= OFF
CMAKE_FLAGS ?=
CONFIGURE = cmake --preset $(1) -DINTRO_WERROR=$(WERROR) $(CMAKE_FLAGS) >/dev/null

# AD=DIR builds an ad folder (docs/ad-format.md) in place of data/. Each ad
# gets a build folder of its own, so switching between ads rebuilds nothing
# else: $(call ad_build_dir,BASE) is BASE for the built-in ad and
# BASE-ad-NAME-HASH for another (NAME the folder's name with anything but
# letters, digits, '.', '_' and '-' made '_', HASH from its full path), and
# $(AD_CMAKE_FLAGS) hands the folder to CMake's INTRO_AD. The path may hold
# any character: it is taken as given ($(value AD): a '$' in it is not
# make's), only ever passed to the shell single-quoted, and never run. Any
# output's target can use the two:
#   cmake ... -B '$(call ad_build_dir,build-web)' $(AD_CMAKE_FLAGS)
# RUN_DIR is the build folder of `make run`, `make dos`, `make install` and
# `make deb`: build/, or the ad's.
AD ?=
ad_quote = '$(subst ','\'',$(1))'
ifneq ($(value AD),)
AD_PATH := $(shell realpath -m -- $(call ad_quote,$(value AD)))
AD_NAME := $(shell printf '%s' $(call ad_quote,$(AD_PATH)) | sed 's|.*/||' | tr -c 'A-Za-z0-9._-' '_')-$(shell printf '%s' $(call ad_quote,$(AD_PATH)) | sha256sum | cut -c1-8)
endif
ad_build_dir = $(if $(AD_PATH),$(1)-ad-$(AD_NAME),$(1))
AD_CMAKE_FLAGS = $(if $(AD_PATH),-DINTRO_AD:STRING=$(call ad_quote,$(AD_PATH)))
RUN_DIR := $(call ad_build_dir,build)

.PHONY: all run run-build package-build test bench sanitize tsan deps test-deps bench-deps format format-check check fresh-check clean install deb deb-deps dos dos-deps ad ad-deps web web-deps

all: run-build

deps:
	@scripts/install-deps.sh

test-deps:
	@scripts/install-deps.sh test

bench-deps:
	@scripts/install-deps.sh bench

dos-deps:
	@scripts/install-deps.sh dos

ad-deps:
	@scripts/install-deps.sh ad

# bbs-intro-ad, the tool that makes and checks ads (README: "Making your own
# ad"); playing needs none of its libraries, so `make run` leaves it out
# where they are missing.
ad: ad-deps
	@$(MAKE) --no-print-directory run-build
	@test -x '$(RUN_DIR)/bbs-intro-ad' && echo "built $(RUN_DIR)/bbs-intro-ad" >&2

# Configuring waits for the packages, so `make -j` is safe.
# With AD=DIR in build-ad-NAME-HASH/ (see above).
run-build: deps
	$(call CONFIGURE,default) -B '$(RUN_DIR)' -DINTRO_TESTS=OFF -DINTRO_BENCH=OFF -DINTRO_DOS=OFF -DINTRO_PACKAGE=OFF $(AD_CMAKE_FLAGS)
	cmake --build '$(RUN_DIR)'

# The build `make install` and `make deb` install from, in the same folder:
# everything the package holds (INTRO_PACKAGE: the ad tool and the prebuilt
# DOS program too, and the prebuilt page of make web, installed under
# share/bbs-intro/web), or a configuration that stops and says what is
# missing.
WEB_PAGE_FLAG = -DINTRO_WEB_PAGE_DIR='$(CURDIR)/$(WEB_DIR)'
package-build: deb-deps web
	$(call CONFIGURE,default) -B '$(RUN_DIR)' -DINTRO_TESTS=OFF -DINTRO_BENCH=OFF -DINTRO_PACKAGE=ON $(WEB_PAGE_FLAG) $(AD_CMAKE_FLAGS)
	cmake --build '$(RUN_DIR)'

# A window, else the terminal; with neither (status 2) a headless run that
# writes a few frames as PNG under build/frames, or for an ad (whose run
# may be shorter) the whole run as an animated PNG in its build folder.
HEADLESS_RECORDING = $(if $(AD_PATH),'$(RUN_DIR)/intro.png',--scale 3 --refreshes 20,60,92,400,1200,3729 '$(RUN_DIR)/frames/')
run: run-build
	@'$(RUN_DIR)/bbs-intro'; status=$$?; \
	if [ $$status -eq 2 ]; then '$(RUN_DIR)/bbs-intro-record' --force $(HEADLESS_RECORDING) && echo "no display and no terminal: written to $(lastword $(HEADLESS_RECORDING))" >&2; else exit $$status; fi

# The browser tests need the page (make web) and puppeteer-core as the lock
# file pins it (npm ci; it downloads no browser: Debian's Chromium runs).
# The door's callers need @xterm/headless, the web terminal, as its lock
# file pins it.
test: test-deps
	@$(MAKE) --no-print-directory web
	PUPPETEER_SKIP_DOWNLOAD=1 npm ci --prefix tests/web --no-audit --no-fund --loglevel=error
	npm ci --prefix tests/door/caller --no-audit --no-fund --loglevel=error
	$(call CONFIGURE,default) -DINTRO_TESTS=ON -DINTRO_BENCH=ON -DINTRO_DOS=ON -DINTRO_BROWSER_TESTS=ON
	cmake --build --preset default
	ctest --preset default -j $$(nproc)

sanitize: test-deps
	$(call CONFIGURE,sanitize)
	cmake --build --preset sanitize
	ctest --preset sanitize -j $$(nproc)

tsan: test-deps
	$(call CONFIGURE,tsan)
	cmake --build --preset tsan
	ctest --preset tsan

bench: bench-deps
	$(call CONFIGURE,default) -DINTRO_TESTS=OFF -DINTRO_BENCH=ON -DINTRO_DOS=OFF
	cmake --build --preset default --target intro_bench
	build/bench/intro_bench

# The programs, their manual pages, the desktop entry and icon, the
# prebuilt DOS program, the README and licence, under PREFIX (default
# /usr/local), staged under DESTDIR when it is given:
# make install PREFIX=/usr DESTDIR=stage
PREFIX ?= /usr/local
install: package-build
	DESTDIR="$(DESTDIR)" cmake --install '$(RUN_DIR)' --prefix "$(PREFIX)"

# One Debian package in build/ (CPack), its dependencies found by
# dpkg-shlibdeps: sudo apt-get install ./build/bbs-intro_*.deb
deb-deps: deps
	@scripts/install-deps.sh deb

deb: package-build
	cd '$(RUN_DIR)' && cpack -G DEB

# The intro as a DOS program, build/dos/INTRO.EXE (README: "On DOS");
# AD=folder builds it with another ad's artwork, in that ad's build folder.
dos: dos-deps
	$(call CONFIGURE,default) -B '$(RUN_DIR)' -DINTRO_TESTS=OFF -DINTRO_BENCH=OFF -DINTRO_DOS=ON $(AD_CMAKE_FLAGS)
	cmake --build '$(RUN_DIR)' --target dos_intro

# Every C++ source as .clang-format has it.
format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

format-check:
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

# What each folder may include (docs/design.md), and the checker itself
# refusing each kind of breach on a tree of its own.
check:
	scripts/check-boundaries.sh
	tests/layout/check_boundaries_cases.sh scripts/check-boundaries.sh

# The two commands on a new machine: each in its own throw-away copy of a
# minimal Debian 12 root (scripts/fresh-root.sh; needs root and debootstrap).
# `make run` there has no display and no terminal, so it must write frames.
# While it installs, another process holds dpkg's lock for 40 s, as an
# unattended upgrade would: installing must wait for it, not fail.
# The Debian package, built here, must install, run and remove cleanly there,
# with no source tree and no compiler; there it makes a sysop's ad from a
# photo, a font and a message, which must be the ad, the frames, the DOS
# program and the page this build makes of the same (scripts/fresh-package-ad.sh).
fresh-check: deb
	scripts/fresh-root.sh run '{ perl scripts/hold-dpkg-lock.pl 40 & } && make run && test $$(ls build/frames/*.png | wc -l) -eq 6'
	scripts/fresh-root.sh test 'make test'
	scripts/fresh-package-ad.sh "$$(ls -t build/bbs-intro_*.deb | head -n 1)"

# The intro as a static page in build-web/: index.html with index.js and
# index.wasm (upload the three), and bbs-intro-single.html, one file that
# opens from disk. The generators are built natively first (build-web/tools),
# then the emscripten build runs them. AD=folder builds another advert in.
EMSCRIPTEN_ENV = NODE_PATH=/usr/share/nodejs
web-deps:
	@scripts/install-deps.sh web

# With AD=DIR the page is built in build-web-ad-NAME-HASH/ (see AD above);
# the generators are the same for every ad.
WEB_DIR := $(call ad_build_dir,build-web)
web: web-deps
	cmake -S . -B build-web/tools -G Ninja -DCMAKE_BUILD_TYPE=Release -DINTRO_TESTS=OFF -DINTRO_BENCH=OFF >/dev/null
	cmake --build build-web/tools --target embed_data text_font_gen make_icon
	$(EMSCRIPTEN_ENV) emcmake cmake -S . -B '$(WEB_DIR)' -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DINTRO_HOST_TOOLS=$(CURDIR)/build-web/tools "-DCMAKE_CROSSCOMPILING_EMULATOR=node;--no-experimental-fetch" \
	  -DINTRO_TESTS=OFF -DINTRO_BENCH=OFF -DINTRO_RECORDER=OFF -DINTRO_WERROR=$(WERROR) \
	  $(AD_CMAKE_FLAGS) $(CMAKE_FLAGS) >/dev/null
	$(EMSCRIPTEN_ENV) cmake --build '$(WEB_DIR)'
	@echo "the page is in $(WEB_DIR)/" >&2

clean:
	rm -rf build build-sanitize build-tsan build-ad-* build-web build-web-ad-*
