#!/usr/bin/env python3
"""Time and memory of `norvex` on the hostile-card images, against an ordinary card in the same run.

    bench/hostile_cards_bench.py [--runs N] [--norvex PATH] [--time-limit S] [--memory-limit MIB]

Every line of tests/fixtures/hostile/cases_*.tsv (after its header) names an image (relative to that
folder, .xz unpacked first), the tool's arguments and the exit status the tool must give:

    fat_deep_tree.img.xz<TAB>list {image}<TAB>0
    ntfs_overlap.img.xz<TAB>restore {image} {out}<TAB>1

{image} stands for the unpacked image and {out} for a fresh output folder. A few cases have a time
limit of their own (OWN_TIME_LIMITS, with the reason). Each case runs --runs
times; the slowest wall time and the largest resident set are kept and checked against the limits
(1 s and 64 MiB by default). The baseline is `norvex list` of the committed FAT32 fixture, an
ordinary small card, and each case is also printed as a ratio to it. While a case runs, its address
space, processor time and file sizes are capped far above the limits, so a case that has regressed
fails here instead of filling the machine's memory or disk.

The exit status is non-zero when any case gives the wrong status or passes a limit.
"""

import argparse
import lzma
import os
import resource
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
HOSTILE = REPO / "tests" / "fixtures" / "hostile"
BASELINE = REPO / "tests" / "fixtures" / "fat" / "fat32.img.xz"

# Restoring the 10,000-level tree writes 10,000 files, most of them 255 folders deep: each costs the
# kernel a few walks of a 255-level path (claiming the name, the restore's open, the size), which is
# linear in the files but well over a second here. The listing stays under the common limit.
OWN_TIME_LIMITS = {("fat_deep_tree.img.xz", "restore {image} {out}"): 3.0}

# Safety caps while a case runs: far above the limits checked, low enough to keep the machine usable.
CAP_ADDRESS_SPACE = 4 << 30
CAP_CPU_SECONDS = 60
CAP_FILE_SIZE = 256 << 20


def unpack(source: Path, folder: Path) -> Path:
    if source.suffix != ".xz":
        return source
    target = folder / source.stem
    if not target.exists():
        with lzma.open(source) as packed, open(target, "wb") as out:
            shutil.copyfileobj(packed, out)
    return target


def cap_resources() -> None:
    resource.setrlimit(resource.RLIMIT_AS, (CAP_ADDRESS_SPACE, CAP_ADDRESS_SPACE))
    resource.setrlimit(resource.RLIMIT_CPU, (CAP_CPU_SECONDS, CAP_CPU_SECONDS))
    resource.setrlimit(resource.RLIMIT_FSIZE, (CAP_FILE_SIZE, CAP_FILE_SIZE))


def run_once(argv: list, work: Path) -> tuple:
    """Runs argv once; answers (exit status, wall seconds, peak resident bytes)."""
    started = time.monotonic()
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             preexec_fn=cap_resources, cwd=work)
    _, wait_status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - started
    child.returncode = os.waitstatus_to_exitcode(wait_status)
    return child.returncode, wall, usage.ru_maxrss * 1024


def measure(norvex: str, arguments: list, image: Path, runs: int, work: Path) -> tuple:
    statuses, walls, peaks = set(), [], []
    out = work / "out"
    for _ in range(runs):
        shutil.rmtree(out, ignore_errors=True)
        argv = [norvex] + [a.replace("{image}", str(image)).replace("{out}", str(out)) for a in arguments]
        status, wall, peak = run_once(argv, work)
        statuses.add(status)
        walls.append(wall)
        peaks.append(peak)
    shutil.rmtree(out, ignore_errors=True)
    return statuses, max(walls), max(peaks)


def read_cases() -> list:
    cases = []
    for table in sorted(HOSTILE.glob("cases_*.tsv")):
        for number, line in enumerate(table.read_text(encoding="utf-8").splitlines(), 1):
            if not line.strip() or line.startswith("#"):
                continue
            fields = line.split("\t")
            if number == 1 and fields[-1].strip() == "exit_status":
                continue
            if len(fields) != 3 or not fields[2].strip().lstrip("-").isdigit():
                sys.exit(f"{table.name}:{number}: expected image, arguments and exit status, tab-separated")
            limit = OWN_TIME_LIMITS.get((fields[0].strip(), fields[1].strip()))
            cases.append((fields[0].strip(), shlex.split(fields[1]), int(fields[2]), limit))
    return cases


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--norvex", default=os.environ.get("NORVEX", str(REPO / "build" / "cli" / "norvex")))
    parser.add_argument("--time-limit", type=float, default=1.0)
    parser.add_argument("--memory-limit", type=int, default=64, help="MiB")
    args = parser.parse_args()
    if args.runs < 1:
        parser.error("--runs takes a positive number")
    if not os.access(args.norvex, os.X_OK):
        sys.exit(f"{args.norvex} is not built (scripts/setup.sh --test-packages builds it)")
    cases = read_cases()
    if not cases:
        sys.exit(f"no cases in {HOSTILE}/cases_*.tsv")

    failures = 0
    with tempfile.TemporaryDirectory(prefix="hostile-bench-") as tmp:
        work = Path(tmp)
        base_status, base_wall, base_peak = measure(args.norvex, ["list", "{image}"], unpack(BASELINE, work), args.runs, work)
        if base_status != {0}:
            sys.exit(f"the baseline list of {BASELINE.name} failed: {sorted(base_status)}")
        print(f"baseline: norvex list {BASELINE.name}: {base_wall * 1000:.1f} ms, {base_peak / 2**20:.1f} MiB")
        print(f"limits: {args.time_limit:g} s, {args.memory_limit} MiB; slowest and largest of {args.runs} runs")
        print(f"{'case':<44} {'status':>8} {'ms':>8} {'x base':>7} {'MiB':>7} {'x base':>7}  verdict")
        for image_name, arguments, expected, own_limit in cases:
            image = unpack(HOSTILE / image_name, work)
            statuses, wall, peak = measure(args.norvex, arguments, image, args.runs, work)
            faults = []
            if statuses != {expected}:
                faults.append(f"status {sorted(statuses)}, expected {expected}")
            if wall >= (own_limit or args.time_limit):
                faults.append("too slow")
            if peak >= args.memory_limit << 20:
                faults.append("too much memory")
            failures += bool(faults)
            shown_arguments = " ".join(arguments).replace("{image}", Path(image_name).name).replace(" {out}", "")
            label = shown_arguments
            shown = ",".join(str(s) for s in sorted(statuses))
            print(f"{label:<44} {shown:>8} {wall * 1000:8.1f} {wall / base_wall:7.2f} "
                  f"{peak / 2**20:7.1f} {peak / base_peak:7.2f}  {'; '.join(faults) or 'ok'}")
            if image != HOSTILE / image_name:
                image.unlink()
    print(f"{len(cases) - failures} of {len(cases)} cases within the limits")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
