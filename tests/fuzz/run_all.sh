#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with libFuzzer and runs each for a while:
#   tests/fuzz/run_all.sh [-j N] [--merge] [SECONDS] [TARGET...]
# SECONDS per target (default 1800); TARGET names (fat_session, ntfs_session, ...) pick some, all by
# default; -j N runs N targets at a time (default one after another); --merge afterwards adds to the
# committed corpus (tests/fuzz/<target>_corpus) the small grown inputs that reach code it does not.
# The tree is build-fuzz/ (clang, -DNORVEX_FUZZ=ON; JOBS build jobs, default the processors). What a
# run grows is kept in build-fuzz/corpus/<target>, crashes, timeouts and out-of-memory inputs in
# build-fuzz/crashes/<target>, the log in build-fuzz/logs/<target>.log. A crash worth keeping is
# minimised (`build-fuzz/tests/<target>_fuzz -minimize_crash=1 -runs=10000 FILE`) and put into
# tests/fuzz/crashes/<target>/, which ctest replays beside the corpus once the engine is fixed.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build="$root/build-fuzz"
all=(boot_probe exfat_session fat_session mft_record ntfs_session partition_table picture_decoder picture_info
    raw_structure scan)

parallel=1
merge=0
seconds=1800
targets=()
while (($#)); do
    case "$1" in
        -j) parallel=$2; shift ;;
        -j*) parallel=${1#-j} ;;
        --merge) merge=1 ;;
        -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        [0-9]*) seconds=$1 ;;
        *) targets+=("$1") ;;
    esac
    shift
done
((${#targets[@]})) || targets=("${all[@]}")

# The committed seeds of a target (two kept their older folder names).
seeds_of() {
    case "$1" in
        exfat_session) echo "$here/exfat_corpus" ;;
        raw_structure) echo "$here/raw_corpus" ;;
        *) echo "$here/$1_corpus" ;;
    esac
}

# Targets fed whole files or volumes of any size get a cap, so the fuzzer does not grow them forever.
options_of() {
    case "$1" in
        exfat_session|raw_structure|scan) echo "-max_len=65536" ;;
    esac
}

if [ ! -f "$build/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVEX_FUZZ=ON \
        -DNORVEX_BUILD_TESTS=ON -DNORVEX_BUILD_APP=OFF -DNORVEX_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target "${targets[@]/%/_fuzz}" >/dev/null

run_one() {
    local target=$1
    local program="$build/tests/${target}_fuzz"
    local corpus="$build/corpus/$target"
    local crashes="$build/crashes/$target"
    mkdir -p "$corpus" "$crashes" "$build/logs"
    # shellcheck disable=SC2046
    "$program" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$crashes/" $(options_of "$target") "$corpus" "$(seeds_of "$target")" \
        >"$build/logs/$target.log" 2>&1 || true
}

running=0
for target in "${targets[@]}"; do
    if ((running >= parallel)); then
        wait -n || true
        running=$((running - 1))
    fi
    echo "fuzzing $target for ${seconds}s" >&2
    run_one "$target" &
    running=$((running + 1))
done
wait

printf '%-18s %14s %8s %8s\n' target executions corpus crashes
for target in "${targets[@]}"; do
    log="$build/logs/$target.log"
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    corpus=$(find "$build/corpus/$target" -type f | wc -l)
    crashes=$(find "$build/crashes/$target" -type f | wc -l)
    printf '%-18s %14s %8s %8s\n' "$target" "${executions:-?}" "$corpus" "$crashes"
done

if ((merge)); then
    # Only grown inputs under MERGE_MAX_KIB (default 8) are offered, so the committed corpora stay small.
    for target in "${targets[@]}"; do
        small=$(mktemp -d)
        find "$build/corpus/$target" -type f -size -"${MERGE_MAX_KIB:-8}"k -exec cp {} "$small/" \;
        # shellcheck disable=SC2046
        "$build/tests/${target}_fuzz" -merge=1 -rss_limit_mb=2048 -timeout=10 $(options_of "$target") \
            "$(seeds_of "$target")" "$small" >>"$build/logs/$target.log" 2>&1
        rm -rf "$small"
    done
fi
