# The two everyday commands: `make play` and `make test`.
JOBS ?= $(shell nproc)
GAME ?= games/pipsling
ARGS ?=

.PHONY: play test test-asan test-tsan bench fuzz setup build clean

setup:
	@scripts/setup

build: setup
	@cmake -S . -B build/release -G Ninja -DMG_WERROR=ON -DCMAKE_BUILD_TYPE=Release -DMG_TESTS=OFF >/dev/null
	@cmake --build build/release -j $(JOBS) --target minigame matchserver

# Without a display the demo plays itself headless.
play: build
	build/release/apps/minigame/minigame play --game $(GAME) $(if $(DISPLAY)$(WAYLAND_DISPLAY),,--headless --autoplay) $(ARGS)

test: setup test-asan test-tsan

test-asan:
	cmake -S . -B build/asan -G Ninja -DMG_WERROR=ON -DCMAKE_BUILD_TYPE=Debug -DMG_SANITIZE=address >/dev/null
	cmake --build build/asan -j $(JOBS)
	cd build/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

test-tsan:
	cmake -S . -B build/tsan -G Ninja -DMG_WERROR=ON -DCMAKE_BUILD_TYPE=Debug -DMG_SANITIZE=thread >/dev/null
	cmake --build build/tsan -j $(JOBS) --target threaded_tests
	cd build/tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) -L threaded

bench: setup
	cmake -S . -B build/bench -G Ninja -DMG_WERROR=ON -DCMAKE_BUILD_TYPE=Release -DMG_TESTS=OFF -DMG_BENCH=ON >/dev/null
	cmake --build build/bench -j $(JOBS)
	@for b in build/bench/bench/*/bench_*; do [ -x "$$b" ] && "$$b" || exit 1; done
	bench/peak_memory.sh build/bench/apps/minigame/minigame
	bench/startup.sh build/bench/apps/minigame/minigame
	bench/process.sh build/bench/apps/minigame/minigame

fuzz: setup
	CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DMG_WERROR=ON -DCMAKE_BUILD_TYPE=Debug -DMG_TESTS=OFF -DMG_FUZZ=ON >/dev/null
	cmake --build build/fuzz -j $(JOBS)
	@for f in build/fuzz/fuzz/fuzz_*; do [ -x "$$f" ] || continue; n=$$(basename $$f); mkdir -p build/fuzz/corpus/$$n; "$$f" -max_total_time=$${FUZZ_SECONDS:-30} build/fuzz/corpus/$$n fuzz/corpus/$$n || exit 1; done

clean:
	rm -rf build
