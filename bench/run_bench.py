#!/usr/bin/env python3
"""The whole-sync benchmark (tools/run-bench runs it on a release build).

For each model set: a whole `hotsync sync --sync-type 3` into a fresh
handheld folder (the conduit's trace to its file, as by default), each run
bracketed by two runs of `xmllint --noout` over the same files; the median
and interquartile range of the per-run ratios, on every core and on two
(`taskset -c 0,1` for both commands); the peak memory of each; the two
phases of the transfer (loading until the first database is opened, then
the database phase) from orvend_phase_timer, with the durable-write floor it
measures in the same run. Then the doubling series of the scaling check.
Prints a Markdown report; --report also writes it to a file.

Wall time is measured here, peak memory by GNU time (%M).
"""

import argparse
import hashlib
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, "gen_models.py")
USER = "bench"
CONDUIT_FOLDER = "Orvend"  # the folder name orvendreg registers
TIME = "/usr/bin/time"  # GNU time, for the peak memory

# name: (preset, extra generator arguments)
SETS = {
    "clinic": ("clinic", []),
    "large": ("large", []),
    "small": ("small", []),
}
SMOKE_SETS = {
    "tiny": ("custom", ["--files", "3", "--vars", "4", "--pages", "2", "--rows", "3",
                        "--cols", "3", "--betas", "4"]),
}
# Pairs whose second set doubles one size of the first.
SCALING = [
    ("value items per file",
     ("custom", ["--files", "10", "--vars", "50", "--items", "40", "--rows", "5"]),
     ("custom", ["--files", "10", "--vars", "50", "--items", "80", "--rows", "5"])),
    ("files per list",
     ("custom", ["--files", "100", "--vars", "30", "--pages", "5", "--rows", "31", "--cols", "31"]),
     ("custom", ["--files", "200", "--vars", "30", "--pages", "5", "--rows", "31", "--cols", "31"])),
    # Many small files: each merge appends to tables that hold every earlier file.
    ("small files per list",
     ("custom", ["--files", "1000", "--vars", "5", "--pages", "2", "--rows", "20", "--cols", "2",
                 "--betas", "2"]),
     ("custom", ["--files", "2000", "--vars", "5", "--pages", "2", "--rows", "20", "--cols", "2",
                 "--betas", "2"])),
    ("records per database",
     ("custom", ["--files", "1", "--vars", "20", "--pages", "15000", "--rows", "15000",
                 "--cols", "20"]),
     ("custom", ["--files", "1", "--vars", "20", "--pages", "30000", "--rows", "30000",
                 "--cols", "20"])),
]
SMOKE_SCALING = [
    ("files per list",
     ("custom", ["--files", "2", "--vars", "3", "--rows", "2", "--cols", "2"]),
     ("custom", ["--files", "4", "--vars", "3", "--rows", "2", "--cols", "2"])),
]


class BenchError(Exception):
    pass


def run_measured(argv, cwd, env=None, stdout=subprocess.DEVNULL):
    """Runs argv; returns (seconds, peak RSS in KiB).

    The peak memory comes from GNU time, not from wait4() here: the kernel
    counts the memory of the process that forked the command until its exec,
    which from this interpreter is some 20 MiB more than the command's own."""
    with tempfile.NamedTemporaryFile("r", prefix="bench-rss-") as rss:
        start = time.perf_counter()
        proc = subprocess.run([TIME, "-f", "%M", "-o", rss.name] + argv, cwd=cwd, env=env,
                              stdout=stdout, stderr=subprocess.PIPE)
        elapsed = time.perf_counter() - start
        if proc.returncode != 0:
            err = proc.stderr.decode("utf-8", "replace")
            raise BenchError("%s failed (%d) in %s: %s" % (" ".join(argv[:3]), proc.returncode,
                                                           cwd, err.strip()[-500:]))
        lines = [l for l in rss.read().split("\n") if l.strip()]
        return elapsed, int(lines[-1])


def generate(work, name, preset, extra):
    """Writes the set once; a later run reuses it while generator and sizes match."""
    out = os.path.join(work, "sets", name)
    with open(GENERATOR, "rb") as f:
        stamp = hashlib.sha256(f.read() + repr((preset, extra)).encode()).hexdigest()
    stamp_path = os.path.join(out, ".stamp")
    if os.path.exists(stamp_path) and open(stamp_path).read() == stamp:
        return out
    shutil.rmtree(out, ignore_errors=True)
    subprocess.run([sys.executable, GENERATOR, preset, out] + extra, check=True,
                   stderr=subprocess.DEVNULL)
    with open(stamp_path, "w") as f:
        f.write(stamp)
    return out


class Host:
    """A HotSync home with the conduit registered, for one set."""

    def __init__(self, args, work, name, set_dir):
        self.args = args
        self.set_dir = set_dir
        self.home = os.path.join(work, "homes", name)
        self.handheld = os.path.join(work, "handhelds", name)
        shutil.rmtree(self.home, ignore_errors=True)
        os.makedirs(self.home)
        self.env = dict(os.environ, HOTSYNC_HOME=self.home, HOTSYNC_USER=USER)
        # orvendreg reads the library's path from InstallWin.ini in its current
        # folder, after five characters it skips.
        with open(os.path.join(self.home, "InstallWin.ini"), "w") as f:
            f.write("path=%s\n" % os.path.abspath(args.conduit))
        subprocess.run([args.orvendreg], cwd=self.home, env=self.env, check=True,
                       stdout=subprocess.DEVNULL)
        self.folder = os.path.join(self.home, USER, CONDUIT_FOLDER) + "/"
        os.makedirs(self.folder, exist_ok=True)
        shutil.copy(os.path.join(set_dir, "XMLFiles.txt"), self.folder)
        with open(os.path.join(set_dir, "expected.json")) as f:
            self.expected = json.load(f)
        self.files = self.expected["files"]

    def sync(self, cpus=None):
        shutil.rmtree(self.handheld, ignore_errors=True)
        argv = [self.args.hotsync, "--home", self.home, "--user", USER, "sync",
                "--handheld", self.handheld, "--sync-type", "3"]
        return run_measured(pinned(argv, cpus), self.set_dir, self.env)

    def xmllint(self, files=None, cpus=None):
        return run_measured(pinned(["xmllint", "--noout"] + (files or self.files), cpus),
                            self.set_dir)

    def phases(self):
        handheld = self.handheld + "-phases"
        shutil.rmtree(handheld, ignore_errors=True)
        out = subprocess.run([self.args.phase_timer, self.folder, handheld,
                              os.path.join(self.home, "phase-trace.log")],
                             cwd=self.set_dir, capture_output=True, text=True)
        if out.returncode != 0:
            raise BenchError("phase timer failed: %s %s" % (out.stdout, out.stderr))
        result = json.loads(out.stdout)
        want = sum(self.expected[k] for k in ("models", "pages", "variables", "rows", "items"))
        if result["records"] != want or result["log_errors"]:
            raise BenchError("the sync wrote %d records (%d errors logged), the set holds %d"
                             % (result["records"], result["log_errors"], want))
        shutil.rmtree(handheld, ignore_errors=True)
        return result


def median(values):
    return statistics.median(values)


def quartiles(values):
    """(first quartile, median, third quartile)."""
    if len(values) < 2:
        return values[0], values[0], values[0]
    q1, q2, q3 = statistics.quantiles(values, n=4, method="inclusive")
    return q1, q2, q3


# Where the benchmark runs both commands: every core, then the first two.
CPU_SETS = [("all", None), ("2 cores", "0,1")]

# name: (sync / xmllint on all cores, on two cores, database phase / floor,
#        peak memory MiB: no more than before the third performance step;
#        None would mean xmllint's own)
TARGETS = {
    "clinic": (1.3, 1.5, 1.6, 35),
    "large": (1.4, 1.5, 1.3, 106),
    "small": (0.8, 1.0, 2.5, 13),
}


def pinned(argv, cpus):
    return argv if cpus is None else ["taskset", "-c", cpus] + argv


def bench_set(args, work, name, preset, extra, lines):
    """Each sync run is bracketed by two xmllint runs, and its ratio taken
    against their mean: the machine's speed drifts between runs, so a ratio of
    medians over the whole series would mix fast and slow moments."""
    set_dir = generate(work, name, preset, extra)
    host = Host(args, work, name, set_dir)
    result = dict(name=name)
    for label, cpus in CPU_SETS:
        ratios, sync_t, lint_t, sync_m, lint_m = [], [], [], [], []
        for _ in range(args.runs):
            before, m0 = host.xmllint(cpus=cpus)
            t, m = host.sync(cpus=cpus)
            after, m1 = host.xmllint(cpus=cpus)
            ratios.append(t / ((before + after) / 2))
            sync_t.append(t)
            lint_t += [before, after]
            sync_m.append(m)
            lint_m += [m0, m1]
        q1, q2, q3 = quartiles(ratios)
        result[label] = dict(ratio=q2, q1=q1, q3=q3, sync_mib=max(sync_m) / 1024,
                             lint_mib=max(lint_m) / 1024)
        lines.append("| %s | %s | %d | %.3f | %.3f | %.2f | %.2f - %.2f | %.0f | %.0f |" % (
            name, label, len(host.files), median(sync_t), median(lint_t), q2, q1, q3,
            max(sync_m) / 1024, max(lint_m) / 1024))
    databases = sorted(f for f in os.listdir(host.handheld) if f.endswith(".pdb"))
    if len(databases) != 5:
        raise BenchError("%s: the sync left %d databases, not 5" % (name, len(databases)))
    phases = [host.phases() for _ in range(args.runs)]
    db_ratios = [p["database_ms"] / p["floor_ms"] for p in phases if p["floor_ms"] > 0]
    if not db_ratios:
        raise BenchError("%s: the durable-write floor could not be measured" % name)
    d1, d2, d3 = quartiles(db_ratios)
    result.update(db_ratio=d2, db_q1=d1, db_q3=d3,
                  load_ms=median([p["load_ms"] for p in phases]),
                  db_ms=median([p["database_ms"] for p in phases]),
                  floor_ms=median([p["floor_ms"] for p in phases]))
    return result


def phase_line(r):
    return "| %s | %.1f | %.1f | %.1f | %.2f | %.2f - %.2f |" % (
        r["name"], r["load_ms"], r["db_ms"], r["floor_ms"], r["db_ratio"], r["db_q1"], r["db_q3"])


def check_targets(r, failures):
    if r["name"] not in TARGETS:
        return
    all_cores, two_cores, db, memory = TARGETS[r["name"]]
    for label, limit in (("all", all_cores), ("2 cores", two_cores)):
        if r[label]["ratio"] > limit:
            failures.append("%s (%s): sync / xmllint %.2f > %.1f" % (
                r["name"], label, r[label]["ratio"], limit))
    if r["db_ratio"] > db:
        failures.append("%s: database phase / durable-write floor %.2f > %.1f" % (
            r["name"], r["db_ratio"], db))
    peak = r["all"]["sync_mib"]
    bound = memory if memory is not None else r["all"]["lint_mib"]
    if peak > bound:
        failures.append("%s: peak memory %.0f MiB > %.0f MiB" % (r["name"], peak, bound))


def bench_scaling(args, work, pairs, lines):
    results = []
    for index, (what, small, large) in enumerate(pairs):
        times = []
        for half, (preset, extra) in (("a", small), ("b", large)):
            name = "scale%d%s" % (index, half)
            host = Host(args, work, name, generate(work, name, preset, extra))
            host.sync()  # warm the page cache
            times.append(median([host.sync()[0] for _ in range(args.runs)]))
        ratio = times[1] / times[0]
        lines.append("| %s | %.3f | %.3f | %.2f |" % (what, times[0], times[1], ratio))
        results.append((what, ratio))
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--hotsync", required=True)
    parser.add_argument("--conduit", required=True, help="liborvendsync.so")
    parser.add_argument("--orvendreg", required=True)
    parser.add_argument("--phase-timer", required=True)
    parser.add_argument("--work", required=True, help="folder for sets, homes and handhelds")
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--sets", default="clinic,large,small")
    parser.add_argument("--no-scaling", action="store_true")
    parser.add_argument("--smoke", action="store_true",
                        help="tiny sets, one run: checks that the benchmark still works")
    parser.add_argument("--report")
    args = parser.parse_args()
    for key in ("hotsync", "conduit", "orvendreg", "phase_timer"):
        setattr(args, key, os.path.abspath(getattr(args, key)))
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    sets = SMOKE_SETS if args.smoke else {k: SETS[k] for k in args.sets.split(",") if k}
    pairs = SMOKE_SCALING if args.smoke else SCALING
    if args.smoke:
        args.runs = 1

    lines = ["| set | cores | files | sync s | xmllint s | sync / xmllint | IQR | sync MiB | "
             "xmllint MiB |",
             "|---|---|---|---|---|---|---|---|---|"]
    failures = []
    try:
        results = []
        for name, (preset, extra) in sets.items():
            r = bench_set(args, work, name, preset, extra, lines)
            check_targets(r, failures)
            results.append(r)
        lines += ["", "| set | load ms | database ms | durable-write floor ms | database / floor "
                  "| IQR |", "|---|---|---|---|---|---|"]
        lines += [phase_line(r) for r in results]
        lines += ["", "| doubled | time s | doubled s | ratio |", "|---|---|---|---|"]
        if not args.no_scaling:
            for what, ratio in bench_scaling(args, work, pairs, lines):
                if ratio > 2.2:
                    failures.append("doubling %s: time x %.2f > 2.2" % (what, ratio))
    except BenchError as e:
        print("run-bench: %s" % e, file=sys.stderr)
        return 2
    report = "\n".join(lines) + "\n"
    if failures:
        report += "\nTargets missed:\n" + "".join("- %s\n" % f for f in failures)
    else:
        report += "\nEvery target met.\n"
    print(report)
    if args.report:
        with open(args.report, "w") as f:
            f.write(report)
    # The smoke run checks that the benchmark works, not the figures of a
    # debug or sanitizer build.
    return 0 if args.smoke or not failures else 1


if __name__ == "__main__":
    sys.exit(main())
