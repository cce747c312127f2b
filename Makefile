# The two commands of the README: `make run` plays the intro, `make test`
# builds and runs every test. Both install missing Debian packages first.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
CMAKE_FLAGS ?=

.PHONY: all run test deps test-deps configure build bench sanitize clean

all: build

deps:
	@tools/install-deps.sh

test-deps:
	@tools/install-deps.sh test

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

configure: $(BUILD)/build.ninja

build: deps configure
	cmake --build $(BUILD)

# A window, else the terminal; with neither (status 2) a headless run that
# writes a few frames as PNG under $(BUILD)/frames.
run: build
	@$(BUILD)/bbs-intro; status=$$?; \
	if [ $$status -eq 2 ]; then $(BUILD)/bbs-intro-record --force --scale 3 --refreshes 20,60,92,400,1200,3729 $(BUILD)/frames/ && echo "no display and no terminal: frames written to $(BUILD)/frames/" >&2; else exit $$status; fi

test: test-deps configure
	cmake --build $(BUILD)
	ctest --test-dir $(BUILD) --output-on-failure -j $$(nproc)

sanitize: test-deps
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DINTRO_SANITIZE=ON -DINTRO_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(SANITIZE_BUILD)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $$(nproc)

bench: build
	$(BUILD)/bench/intro_bench

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
