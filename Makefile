# The two ways in: `make run` and `make test`. Both install what is missing, then build.
.PHONY: run test build clean

run:
	bash scripts/setup.sh
	./build/cli/norvex --help

test:
	bash scripts/setup.sh --asan
	ctest --test-dir build --output-on-failure -j 2
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --test-dir build-asan --output-on-failure -j 2

build:
	bash scripts/setup.sh

clean:
	rm -rf build build-asan
