# The two ways in: `make run` and `make test`. Both install what is missing, then build.
.PHONY: run test build clean pictures

run:
	bash scripts/setup.sh
	./build/app/quorvel

test:
	bash scripts/setup.sh --asan
	ctest --test-dir build --output-on-failure -j 2
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --test-dir build-asan --output-on-failure -j 2

build:
	bash scripts/setup.sh

clean:
	rm -rf build build-asan

# Every page and dialog of the wizard as PNG files in build/app/pictures (no display needed).
pictures:
	bash scripts/setup.sh
	bash scripts/render_pages.sh build/app/pictures

# The quick-search benchmark: a fresh image in a temporary directory, then the timing against a plain
# read of the same directory clusters (see bench/README.md).
# Then the restore of one large deleted file against dd, on an image the script makes and removes.
.PHONY: bench
bench:
	bash scripts/setup.sh --test-packages
	@dir=$$(mktemp -d) && trap 'rm -rf "$$dir"' EXIT && \
		bash bench/make_many_deleted_fat32.sh "$$dir" && \
		./build/bench/norvex_quick_search_bench "$$dir/many_deleted_fat32.img" \
			--dir-clusters "$$dir/many_deleted_fat32.dirclusters"
	bash bench/restore_bench.sh
	@dir=$$(mktemp -d) && trap 'rm -rf "$$dir"' EXIT && \
		bash bench/make_many_deleted_ntfs.sh "$$dir" >/dev/null && \
		./build/bench/norvex_ntfs_search_bench "$$dir/many_deleted_ntfs.img"
	bash bench/deep_referee.sh
	bash bench/deep_scan_bench.sh
	QT_QPA_PLATFORM=offscreen bash bench/wizard_bench.sh
	QT_QPA_PLATFORM=offscreen bash bench/ftp_upload_bench.sh
