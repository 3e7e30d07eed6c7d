#!/usr/bin/env python3
"""Benchmark of veltor-sim's start-up and of a batch's speed-up with jobs.

Start-up: the wall time of a whole host run of 1 ms of board time (the
process started, the firmware powered on, the run ended), and of the same on
the emulator when an image is given. Batch: one folder of 600 copies of a
short scenario (0.3 s of board time) run with -j 1, 2, 4, 8, 15; the
speed-up is the time at -j 1 over the time at -j N, and the CPU time of all
the batch's processes shows what the jobs cost together. Each figure is the median of interleaved repetitions
(the machines' vCPUs differ), and a second program (--baseline, e.g. an older
build) is measured in the same series for an A/B comparison.

    tools/sim/bench/batch_bench.py                      # build/bench/veltor-sim
    tools/sim/bench/batch_bench.py --baseline OLD/veltor-sim --image build/target/VELTOR.elf

Use the bench preset (optimised, no sanitizers): cmake --preset bench &&
cmake --build --preset bench. Writes only into a temporary folder of its own.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SCENARIO = '{"duration": 0.3, "path": "circle:radius=10,period=2"}\n'


def wall(argv, output):
    """Seconds from the start of argv to its end, its standard output into
    the file `output`; fails on a non-zero exit."""
    actions = [(os.POSIX_SPAWN_OPEN, 1, output, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)]
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    _, status, usage = os.wait4(pid, 0)
    took = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("batch_bench: %s exited with %d" % (" ".join(argv), os.waitstatus_to_exitcode(status)))
    # CPU time of the process and of every process it waited for.
    return took, usage.ru_utime + usage.ru_stime


def median_of(samples):
    return statistics.median(samples)


def main():
    root = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sim", default=os.path.join(root, "build", "bench", "veltor-sim"))
    parser.add_argument("--baseline", help="another veltor-sim measured in the same series")
    parser.add_argument("--image", help="an ARM image: start-up on the emulator too")
    parser.add_argument("--scenarios", type=int, default=600)
    parser.add_argument("--jobs", default="1,2,4,8,15")
    parser.add_argument("--starts", type=int, default=200, help="runs per start-up figure")
    parser.add_argument("--repeats", type=int, default=3, help="batches per figure")
    args = parser.parse_args()

    programs = [("new", os.path.abspath(args.sim))]
    if args.baseline:
        programs.append(("baseline", os.path.abspath(args.baseline)))
    for _, path in programs:
        if not os.access(path, os.X_OK):
            sys.exit("batch_bench: no program at %s (build the bench preset first)" % path)
    jobs = [int(j) for j in args.jobs.split(",")]

    scratch = tempfile.mkdtemp(prefix="veltor-batch-bench-")
    output = os.path.join(scratch, "stdout")
    try:
        # Start-up, interleaved.
        kinds = [("host", ["--quiet", "--duration", "0.001"])]
        if args.image:
            kinds.append(("image", ["--quiet", "--duration", "0.001", "--image", os.path.abspath(args.image)]))
        print("start-up: median wall ms of a whole 1 ms run, %d runs each" % args.starts)
        for kind, extra in kinds:
            samples = {name: [] for name, _ in programs}
            for _ in range(args.starts):
                for name, path in programs:
                    samples[name].append(wall([path] + extra, output)[0])
            print("  %-6s " % kind + "  ".join(
                "%s %.2f ms" % (name, 1000 * median_of(s)) for name, s in samples.items()))

        folder = os.path.join(scratch, "scenarios")
        os.mkdir(folder)
        for i in range(args.scenarios):
            with open(os.path.join(folder, "s%04d.json" % i), "w") as f:
                f.write(SCENARIO)
        print("batch: %d scenarios of 0.3 s, median of %d: wall s, speed-up over -j %d, CPU s of"
              " all its processes" % (args.scenarios, args.repeats, jobs[0]))
        times = {(name, j): [] for name, _ in programs for j in jobs}
        cpu = {(name, j): [] for name, _ in programs for j in jobs}
        for _ in range(args.repeats):
            for j in jobs:
                for name, path in programs:
                    took, used = wall([path, "--scenario-dir", folder, "-j", str(j)], output)
                    times[(name, j)].append(took)
                    cpu[(name, j)].append(used)
        for name, _ in programs:
            first = median_of(times[(name, jobs[0])])
            print("  " + name)
            for j in jobs:
                t = median_of(times[(name, j)])
                print("    -j %-2d %7.2f s %6.2fx %7.2f s CPU" % (j, t, first / t, median_of(cpu[(name, j)])))
    finally:
        shutil.rmtree(scratch)


if __name__ == "__main__":
    main()
