#!/usr/bin/env python3
"""The whole-sync benchmark (tools/run-bench runs it on a release build).

For each model set, three kinds of whole `hotsync sync --sync-type 3` (the
conduit's trace to its file, as by default): the first sync, into an empty
handheld folder; a re-sync, into a handheld that holds the set already (a
clinic's daily case); and a re-sync after one model file changed. Each run
is bracketed by two runs of `xmllint --noout` over the same files; the
median and interquartile range of the per-run ratios, on every core and on
two (`taskset -c 0,1` for both commands); the peak memory of each. Then
the two phases of a re-sync (loading until the first database is opened,
then the database phase to the end of the commit) from orvend_phase_timer,
with the durable-write floor and the commit floor it measures in the same
run, and the doubling series of the scaling check.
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
        shutil.rmtree(self.handheld + "-phases", ignore_errors=True)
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
        with open(os.path.join(set_dir, "expected.json")) as f:
            self.expected = json.load(f)
        # The first model file is listed as a copy of it, which a "changed"
        # sync changes before it runs (the other files stay the set's).
        first = self.expected["files"][0]
        self.changed = os.path.join(self.home, "changed-" + os.path.basename(first))
        with open(os.path.join(set_dir, first), "rb") as f:
            self.original = f.read()
        self.revisions = 0
        self.revise()
        self.files = [self.changed] + self.expected["files"][1:]
        with open(os.path.join(set_dir, "XMLFiles.txt")) as f:
            listed = f.read().split("\n")
        listed[0] = self.changed
        with open(os.path.join(self.folder, "XMLFiles.txt"), "w") as f:
            f.write("\n".join(listed))

    def revise(self):
        """Rewrites the first model file, its model's title changed (every
        other revision back to the original): the same records, one text
        differing."""
        self.revisions += 1
        text = self.original
        if self.revisions % 2 == 0:
            text = text.replace(b'title="', b'title="Revised ', 1)
        with open(self.changed, "wb") as f:
            f.write(text)

    def sync(self, cpus=None, kind="first"):
        """kind: "first" into an empty handheld folder, "again" into the one
        the last sync left, "changed" likewise after the first file changed."""
        if kind == "first":
            shutil.rmtree(self.handheld, ignore_errors=True)
        elif kind == "changed":
            self.revise()
        argv = [self.args.hotsync, "--home", self.home, "--user", USER, "sync",
                "--handheld", self.handheld, "--sync-type", "3"]
        return run_measured(pinned(argv, cpus), self.set_dir, self.env)

    def xmllint(self, files=None, cpus=None):
        return run_measured(pinned(["xmllint", "--noout"] + (files or self.files), cpus),
                            self.set_dir)

    def phases(self):
        """The phases of a re-sync: the phase timer's handheld is kept from
        one call to the next (the first call fills it)."""
        handheld = self.handheld + "-phases"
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
# The kinds of sync (Host.sync), as the report names them.
KINDS = [("first", "first sync"), ("again", "re-sync"), ("changed", "one file changed")]

# name: {kind: (sync / xmllint on all cores, on two cores)}, database phase
#       / commit floor, peak memory MiB (no more than before the fourth
#       performance step; None would mean xmllint's own). A first sync is
#       to be no slower than on a1cd6b9 (its figures, the worse of two runs).
TARGETS = {
    "clinic": ({"first": (1.38, 1.55), "again": (1.2, 1.35), "changed": (1.2, 1.35)}, 1.3, 35),
    "large": ({"first": (1.37, 1.36), "again": (1.15, 1.25), "changed": (1.15, 1.25)}, 1.3, 106),
    "small": ({"first": (0.87, 1.37), "again": (0.75, 1.1), "changed": (0.75, 1.1)}, 1.3, 13),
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
    for kind, kind_label in KINDS:
        for label, cpus in CPU_SETS:
            if kind != "first":
                host.sync(cpus=cpus)  # the handheld holds the set
            ratios, sync_t, lint_t, sync_m, lint_m = [], [], [], [], []
            for _ in range(args.runs):
                before, m0 = host.xmllint(cpus=cpus)
                t, m = host.sync(cpus=cpus, kind=kind)
                after, m1 = host.xmllint(cpus=cpus)
                ratios.append(t / ((before + after) / 2))
                sync_t.append(t)
                lint_t += [before, after]
                sync_m.append(m)
                lint_m += [m0, m1]
            q1, q2, q3 = quartiles(ratios)
            result[(kind, label)] = dict(ratio=q2, q1=q1, q3=q3, sync_mib=max(sync_m) / 1024,
                                         lint_mib=max(lint_m) / 1024)
            lines.append("| %s | %s | %s | %d | %.3f | %.3f | %.2f | %.2f - %.2f | %.0f | %.0f |" % (
                name, kind_label, label, len(host.files), median(sync_t), median(lint_t), q2, q1,
                q3, max(sync_m) / 1024, max(lint_m) / 1024))
    databases = sorted(f for f in os.listdir(host.handheld) if f.endswith(".pdb"))
    if len(databases) != 5:
        raise BenchError("%s: the sync left %d databases, not 5" % (name, len(databases)))
    host.phases()  # fills the phase timer's handheld: the runs below are re-syncs
    phases = [host.phases() for _ in range(args.runs)]
    db_ratios = [p["database_ms"] / p["commit_floor_ms"] for p in phases
                 if p["commit_floor_ms"] > 0]
    if not db_ratios or any(p["floor_ms"] <= 0 for p in phases):
        raise BenchError("%s: the floors of the database phase could not be measured" % name)
    d1, d2, d3 = quartiles(db_ratios)
    result.update(db_ratio=d2, db_q1=d1, db_q3=d3,
                  load_ms=median([p["load_ms"] for p in phases]),
                  db_ms=median([p["database_ms"] for p in phases]),
                  floor_ms=median([p["floor_ms"] for p in phases]),
                  commit_floor_ms=median([p["commit_floor_ms"] for p in phases]))
    return result


def phase_line(r):
    return "| %s | %.1f | %.1f | %.1f | %.1f | %.2f | %.2f - %.2f |" % (
        r["name"], r["load_ms"], r["db_ms"], r["floor_ms"], r["commit_floor_ms"], r["db_ratio"],
        r["db_q1"], r["db_q3"])


def check_targets(r, failures):
    if r["name"] not in TARGETS:
        return
    ratios, db, memory = TARGETS[r["name"]]
    for kind, kind_label in KINDS:
        for (label, _), limit in zip(CPU_SETS, ratios[kind]):
            if r[(kind, label)]["ratio"] > limit:
                failures.append("%s, %s (%s): sync / xmllint %.2f > %.2f" % (
                    r["name"], kind_label, label, r[(kind, label)]["ratio"], limit))
    if r["db_ratio"] > db:
        failures.append("%s: database phase / commit floor %.2f > %.1f" % (
            r["name"], r["db_ratio"], db))
    peak = max(r[(kind, "all")]["sync_mib"] for kind, _ in KINDS)
    bound = memory if memory is not None else r[("first", "all")]["lint_mib"]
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

    lines = ["| set | sync | cores | files | sync s | xmllint s | sync / xmllint | IQR | "
             "sync MiB | xmllint MiB |",
             "|---|---|---|---|---|---|---|---|---|---|"]
    failures = []
    try:
        results = []
        for name, (preset, extra) in sets.items():
            r = bench_set(args, work, name, preset, extra, lines)
            check_targets(r, failures)
            results.append(r)
        lines += ["", "| set (re-sync) | load ms | database ms | durable-write floor ms | "
                  "commit floor ms | database / commit floor | IQR |",
                  "|---|---|---|---|---|---|---|"]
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
