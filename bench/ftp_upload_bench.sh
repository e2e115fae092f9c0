#!/usr/bin/env bash
# The wizard's FTP upload against curl: 200 MB of photo-sized files (incompressible, 1-4 MB each) go to
# a local FTP server (tests/support/ftp_server.py, pyftpdlib) once through the wizard's upload code
# (quorvel_ftp_upload_bench) and once with `curl -T` over one connection, alternating, three times each.
# Both use passive data connections, as the wizard does; curl's active mode is timed for reference.
# Reports the medians and the throughput ratio wizard/curl. On loopback 200 MB take about a second, too
# short for the page's twice-a-second updates to show much; so a fourth wizard run goes to a server that
# takes 25 MB/s, and the transfer page's gauge and time labels must move during it.
#   bench/ftp_upload_bench.sh [WORK_DIR]     (default: a new temporary directory, removed at the end)
#   BUILD_DIR=build-xyz bench/ftp_upload_bench.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}
case "$build" in /*) ;; *) build=$root/$build ;; esac
driver=$build/bench/quorvel_ftp_upload_bench
[ -x "$driver" ] || ninja -C "$build" -j1 quorvel_ftp_upload_bench
python=/usr/bin/python3
"$python" -c 'import pyftpdlib' 2>/dev/null || { echo "python3-pyftpdlib is missing (scripts/setup.sh --asan installs it)" >&2; exit 2; }
command -v curl >/dev/null || { echo "curl is missing (scripts/setup.sh --asan installs it)" >&2; exit 2; }

if [ -n "${1:-}" ]; then work=$1; mkdir -p "$work"; else work=$(mktemp -d); fi
server_pid=""
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    [ -z "${1:-}" ] && rm -rf "$work"
}
trap 'cleanup "${1:-}"' EXIT

src=$work/src
served=$work/served
rm -rf "$src" "$served"
mkdir -p "$src" "$served"
# 200 MB in 80 files whose sizes spread like camera pictures.
total=0
i=0
while [ "$total" -lt 200000000 ]; do
    size=$((1000000 + (i * 1234567 % 3000000)))
    head -c "$size" /dev/urandom >"$src/IMG_$(printf %04d "$i").JPG"
    total=$((total + size))
    i=$((i + 1))
done
echo "files: $i, bytes: $total"

user=bench
pass=bench-pass
start_server() {  # extra options for the server; sets port and server_pid
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
    rm -f "$work/server.out"
    "$python" "$root/tests/support/ftp_server.py" "$served" --user "$user" --password "$pass" "$@" >"$work/server.out" 2>/dev/null &
    server_pid=$!
    for _ in $(seq 50); do grep -q '^PORT' "$work/server.out" 2>/dev/null && break; sleep 0.1; done
    port=$(awk '/^PORT/{print $2}' "$work/server.out")
    [ -n "$port" ] || { echo "the FTP server did not start" >&2; exit 1; }
}
start_server

names=$(cd "$src" && ls | paste -sd, -)
now_ms() { date +%s%3N; }
curl_run() {  # $1: active|passive, $2: remote folder
    local mode=()
    [ "$1" = active ] && mode=(-P 127.0.0.1)
    local t0 t1
    t0=$(now_ms)
    (cd "$src" && curl -s -S "${mode[@]}" --ftp-create-dirs -u "$user:$pass" -T "{$names}" "ftp://127.0.0.1:$port/$2/")
    t1=$(now_ms)
    echo $((t1 - t0))
}
same_files() {  # every file arrived whole
    for f in "$src"/*; do cmp -s "$f" "$served/$1/$(basename "$f")" || return 1; done
}

wizard_ms=()
curl_ms=()
passive_ms=()
wizard() {  # $1: remote folder; prints the driver's line, fails unless every file arrived whole
    local line
    line=$(QT_QPA_PLATFORM=offscreen "$driver" "$src" "$port" "$user" "$pass" "$1" 2>/dev/null)
    case "$line" in *ok=1*) ;; *) echo "the wizard's upload failed: $line" >&2; exit 1 ;; esac
    same_files "$1" || { echo "$1: files differ" >&2; exit 1; }
    rm -rf "${served:?}/$1"
    echo "$line"
}
field() { sed -E "s/.* $1=([0-9]+).*/\1/" <<<"$2"; }
for run in 1 2 3; do
    line=$(wizard "wizard$run")
    echo "run $run: $line"
    wizard_ms+=("$(field ms "$line")")

    c=$(curl_run active "curl$run")
    same_files "curl$run" || { echo "curl$run: files differ" >&2; exit 1; }
    rm -rf "${served:?}/curl$run"
    echo "run $run: curl_active ms=$c"
    curl_ms+=("$c")

    p=$(curl_run passive "pasv$run")
    same_files "pasv$run" || { echo "pasv$run: files differ" >&2; exit 1; }
    rm -rf "${served:?}/pasv$run"
    echo "run $run: curl_passive ms=$p"
    passive_ms+=("$p")
done

median() { printf '%s\n' "$@" | sort -n | sed -n 2p; }
w=$(median "${wizard_ms[@]}")
c=$(median "${curl_ms[@]}")
p=$(median "${passive_ms[@]}")
mbps() { awk -v b="$total" -v ms="$1" 'BEGIN { printf "%.1f", b / 1e6 / (ms / 1000) }'; }
echo "median wizard: $w ms ($(mbps "$w") MB/s), curl active: $c ms ($(mbps "$c") MB/s), curl passive: $p ms ($(mbps "$p") MB/s)"
awk -v w="$w" -v p="$p" 'BEGIN { printf "throughput ratio wizard/curl (passive): %.2f\n", p / w }'

start_server --throttle 25000000
line=$(wizard paced)
echo "paced: $line"
# Moving: at least three gauge positions between 0 and 100, and three different texts in each label.
if [ "$(field gauge_steps "$line")" -ge 3 ] && [ "$(field elapsed_labels "$line")" -ge 3 ] &&
    [ "$(field remaining_labels "$line")" -ge 3 ]; then
    echo "gauge and time labels moved during the transfer: yes"
else
    echo "gauge and time labels moved during the transfer: NO" >&2
    exit 1
fi
