#!/usr/bin/env python3
"""Interleaved timing of two or more builds of the library on the same problems.

Every run is a fresh process of a build's velquor_bench (phases 11, 22 and 33
once, no warm-up, no dgemm reference), so that each build meets the same
fresh-process costs (page faults of the factor, thread start-up).  Within a
round every (problem, thread count) runs once per build, the builds taking
turns in an order that rotates from round to round; the load average is
recorded with each run.  The table gives per problem, thread count and phase
the median over the rounds of each build and its ratio to the first build,
and the median CPU time (user + system) of the factorization.

    scripts/compare_builds.py base=/work/perf-base/build new=build
    scripts/compare_builds.py --rounds 5 --threads 1,8 --wait-idle 1 \\
        --problem laplace3d:60@-2 a=build-a b=build-b
    scripts/compare_builds.py --nrhs 100 --bench build/bench/velquor_bench \\
        --problem laplace3d:40@2 base=/work/perf-base/build new=build

With --nrhs K the solve phase solves K right-hand sides in one call and the
same K columns in K calls of one column each; the table adds the time per
column of both and their ratio.  --bench names one velquor_bench for every
build (each run still loads its build's own library), so that a build whose
benchmark program lacks an option is measured by the same program.

A build is LABEL=DIR, DIR a CMake build directory holding bench/velquor_bench.
A problem is NAME:K[@TYPE] as velquor_bench takes it (the type of the
generator when @TYPE is left out).
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import time

DEFAULT_PROBLEMS = ["laplace3d:60@2", "laplace3d:60@-2", "laplace27:40@2", "elasticity:30@2"]
PHASES = [("analysis_s", "analysis"), ("factor_s", "factor"), ("solve_s", "solve")]
# With --nrhs K: per column of the K-column call, of the K one-column calls,
# and their ratio.
COLUMN_KEYS = [("solve_column_s", "solve per column"), ("single_column_s", "one-column calls per column"),
               ("column_ratio", "column ratio")]


def runnable_threads():
    """The machine's runnable threads now (the kernel's count), this script excluded."""
    try:
        with open("/proc/loadavg") as f:
            return int(f.read().split()[3].split("/")[0]) - 1
    except (OSError, IndexError, ValueError):
        return 0


def wait_idle(limit, timeout):
    """Waits until at most `limit` other threads are runnable in three readings
    in a row, a second apart (at most `timeout` seconds); returns the wait."""
    t0 = time.monotonic()
    calm = 0
    while calm < 3 and time.monotonic() - t0 < timeout:
        calm = calm + 1 if runnable_threads() <= limit else 0
        if calm < 3:
            time.sleep(1.0)
    return time.monotonic() - t0


def load_average():
    try:
        with open("/proc/loadavg") as f:
            return float(f.read().split()[0])
    except OSError:
        return float("nan")


def run_once(build, problem, threads, timeout, nrhs=1, bench=None):
    bench = bench or os.path.join(build, "bench", "velquor_bench")
    name, _, ptype = problem.partition("@")
    cmd = [bench, "--reps", "1", "--warmup", "0", "--dgemm-n", "0", "--threads", str(threads)]
    if ptype:
        cmd += ["--type", ptype]
    if nrhs > 1:
        cmd += ["--nrhs", str(nrhs)]
    cmd.append(name)
    before = os.times()
    t0 = time.monotonic()
    # The build's own library, whatever the program's run path says (a copy
    # of a build directory keeps the run path of its origin).
    env = dict(os.environ)
    env["LD_LIBRARY_PATH"] = build + (":" + env["LD_LIBRARY_PATH"] if env.get("LD_LIBRARY_PATH") else "")
    proc = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout, env=env)
    wall = time.monotonic() - t0
    after = os.times()
    cpu = (after.children_user - before.children_user) + (after.children_system - before.children_system)
    line = next((l for l in proc.stdout.splitlines() if l.startswith("kind=run")), "")
    fields = dict(re.findall(r"(\w+)=(\S+)", line))
    if proc.returncode != 0 or fields.get("status") != "ok":
        sys.stderr.write("failed: %s\n%s%s\n" % (" ".join(cmd), proc.stdout[-2000:], proc.stderr[-2000:]))
        return None
    result = {key: float(fields[key]) for key, _ in PHASES}
    for key, _ in COLUMN_KEYS:
        if key in fields:
            result[key] = float(fields[key])
    result["factor_cpu_s"] = float(fields.get("factor_cpu_s", "nan"))
    result["residual"] = float(fields.get("residual", "nan"))
    result["process_wall_s"] = wall
    result["process_cpu_s"] = cpu
    return result


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("builds", nargs="+", help="LABEL=BUILD_DIR, the first is the reference")
    ap.add_argument("--problem", action="append", help="NAME:K[@TYPE] (repeatable; default: %s)" %
                    " ".join(DEFAULT_PROBLEMS))
    ap.add_argument("--threads", default="1,4,8", help="comma list of thread counts (default 1,4,8)")
    ap.add_argument("--rounds", type=int, default=3, help="rounds (default 3)")
    ap.add_argument("--timeout", type=float, default=1800.0, help="seconds per run before it counts as failed")
    ap.add_argument("--log", help="also write every single run to this file")
    ap.add_argument("--wait-idle", type=int, default=-1, metavar="N",
                    help="before each problem and thread count of a round, wait until at most N other "
                         "threads are runnable (three readings a second apart; at most --idle-timeout s)")
    ap.add_argument("--idle-timeout", type=float, default=600.0, help="longest wait of --wait-idle (default 600)")
    ap.add_argument("--nrhs", type=int, default=1, help="right-hand sides of the solve phase, also solved one "
                    "column per call (default 1)")
    ap.add_argument("--bench", help="the velquor_bench program for every build (default: each build's own)")
    args = ap.parse_args()
    if args.bench and not os.access(args.bench, os.X_OK):
        ap.error("no %s" % args.bench)

    builds = []
    for b in args.builds:
        label, sep, path = b.partition("=")
        if not sep:
            ap.error("a build is LABEL=DIR: %s" % b)
        bench = args.bench or os.path.join(path, "bench", "velquor_bench")
        if not os.access(bench, os.X_OK):
            ap.error("no %s" % bench)
        builds.append((label, os.path.abspath(path)))
    problems = args.problem or DEFAULT_PROBLEMS
    threads = [int(t) for t in args.threads.split(",")]
    log = open(args.log, "a") if args.log else None

    # samples[(problem, threads, label)] = list of run results
    samples = {}
    loads = []
    for rnd in range(args.rounds):
        for problem in problems:
            for t in threads:
                if args.wait_idle >= 0:
                    wait_idle(args.wait_idle, args.idle_timeout)
                for k in range(len(builds)):
                    label, build = builds[(k + rnd) % len(builds)]
                    load = load_average()
                    busy = runnable_threads()
                    loads.append(load)
                    r = run_once(build, problem, t, args.timeout, args.nrhs, args.bench)
                    if r is None:
                        continue
                    r["load"] = load
                    samples.setdefault((problem, t, label), []).append(r)
                    msg = "round=%d problem=%s threads=%d build=%s load1=%.2f runnable=%d %s" % (
                        rnd + 1, problem, t, label, load, busy,
                        " ".join("%s=%.4g" % (key, r[key]) for key in sorted(r) if key != "load"))
                    print(msg, file=sys.stderr, flush=True)
                    if log:
                        print(msg, file=log, flush=True)

    def med(problem, t, label, key):
        v = [r[key] for r in samples.get((problem, t, label), [])]
        return statistics.median(v) if v else float("nan")

    ref = builds[0][0]
    head = "| problem | threads | phase | " + " | ".join(l for l, _ in builds) + " | " + \
        " | ".join("%s/%s" % (l, ref) for l, _ in builds[1:]) + " |"
    print(head)
    print("|" + "---|" * (head.count("|") - 1))
    for problem in problems:
        for t in threads:
            keys = PHASES + [("factor_cpu_s", "factor cpu")] + (COLUMN_KEYS if args.nrhs > 1 else [])
            for key, phase in keys:
                vals = [med(problem, t, l, key) for l, _ in builds]
                ratios = ["%.3f" % (v / vals[0]) if vals[0] > 0 else "na" for v in vals[1:]]
                print("| %s | %d | %s | %s | %s |" % (problem, t, phase, " | ".join("%.3f" % v for v in vals),
                                                     " | ".join(ratios)))
    if loads:
        print("load1 over the runs: min %.2f median %.2f max %.2f" % (min(loads), statistics.median(loads), max(loads)))


if __name__ == "__main__":
    main()
