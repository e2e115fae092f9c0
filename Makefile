# The two ways in: `make run` and `make test`. Both install what is missing, then build.
# `make run` builds the program only; `make test` also the tests and the benchmarks.
.PHONY: run test build clean pictures package package-test install

# The normal tree (scripts/setup.sh builds it where BUILD_DIR says).
BUILD_DIR ?= build
export BUILD_DIR
# Where `make install` puts the program; DESTDIR=... stages it below another folder.
PREFIX ?= /usr/local

run:
	bash scripts/setup.sh
	./$(BUILD_DIR)/app/quorvel

test:
	bash scripts/setup.sh --asan
	bash scripts/check_format.sh
	bash scripts/package_test.sh
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j 2
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --test-dir build-asan --output-on-failure -j 2

build:
	bash scripts/setup.sh

clean:
	rm -rf $(BUILD_DIR) build-asan

# The Debian package $(BUILD_DIR)/quorvel_<version>_<arch>.deb: `sudo apt install ./$(BUILD_DIR)/quorvel_*.deb`.
package:
	bash scripts/setup.sh --package
	cmake --build $(BUILD_DIR) --target package

# Builds the package and checks it: lintian, its layout, the libraries its programs link, the desktop
# entry and its icons, and both programs run from the unpacked package.
package-test:
	bash scripts/setup.sh --test-packages
	bash scripts/package_test.sh

# The engine library, the tool and the wizard under $(PREFIX), laid out as in the package.
install:
	bash scripts/setup.sh --package
	cmake --install $(BUILD_DIR) --prefix $(PREFIX) --strip

# Every page and dialog of the wizard as PNG files in build/app/pictures (no display needed).
pictures:
	bash scripts/setup.sh --pictures
	bash scripts/render_pages.sh $(BUILD_DIR)/app/pictures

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
