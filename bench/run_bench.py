#!/usr/bin/env python3
"""The whole-sync benchmark (tools/run-bench runs it on a release build).

For each model set: a whole `hotsync sync --sync-type 3` into a fresh
handheld folder (the conduit's trace to its file, as by default) against
`xmllint --noout` over the same files, run interleaved several times; the
medians, their ratio, the peak memory of each, and the two phases of the
transfer (loading until the first database is opened, then the database
phase) from orvend_phase_timer. Then the doubling series of the scaling
check. Prints a Markdown report; --report also writes it to a file.

Wall time and peak memory come from wait4(), as /usr/bin/time -v reports
them; times are medians over --runs runs.
"""

import argparse
import hashlib
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, "gen_models.py")
USER = "bench"
CONDUIT_FOLDER = "Orvend"  # the folder name orvendreg registers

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
    """Runs argv; returns (seconds, peak RSS in KiB, exit status)."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, cwd=cwd, env=env, stdout=stdout, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    err = proc.stderr.read().decode("utf-8", "replace")
    proc.stderr.close()
    if proc.returncode != 0:
        raise BenchError("%s failed (%d) in %s: %s" % (" ".join(argv[:3]), proc.returncode,
                                                       cwd, err.strip()[-500:]))
    return elapsed, usage.ru_maxrss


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

    def sync(self):
        shutil.rmtree(self.handheld, ignore_errors=True)
        argv = [self.args.hotsync, "--home", self.home, "--user", USER, "sync",
                "--handheld", self.handheld, "--sync-type", "3"]
        return run_measured(argv, self.set_dir, self.env)

    def xmllint(self, files=None):
        return run_measured(["xmllint", "--noout"] + (files or self.files), self.set_dir)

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

    def handheld_bytes(self):
        return sum(os.path.getsize(os.path.join(self.handheld, f))
                   for f in os.listdir(self.handheld) if f.endswith(".pdb"))

    def largest_file(self):
        return max(self.files, key=lambda f: os.path.getsize(os.path.join(self.set_dir, f)))


def median(values):
    return statistics.median(values)


def bench_set(args, work, name, preset, extra, lines):
    set_dir = generate(work, name, preset, extra)
    host = Host(args, work, name, set_dir)
    sync_t, sync_m, lint_t, lint_m = [], [], [], []
    for _ in range(args.runs):  # interleaved, so that drift hits both alike
        t, m = host.sync()
        sync_t.append(t)
        sync_m.append(m)
        t, m = host.xmllint()
        lint_t.append(t)
        lint_m.append(m)
    databases = sorted(f for f in os.listdir(host.handheld) if f.endswith(".pdb"))
    if len(databases) != 5:
        raise BenchError("%s: the sync left %d databases, not 5" % (name, len(databases)))
    table_kib = host.handheld_bytes() / 1024
    _, largest_m = host.xmllint([host.largest_file()])
    phases = [host.phases() for _ in range(args.runs)]
    load = median([p["load_ms"] for p in phases])
    db = median([p["database_ms"] for p in phases])
    ratio = median(sync_t) / median(lint_t)
    mem_bound = 1.5 * largest_m + table_kib
    lines.append("| %s | %d | %.3f | %.3f | %.2f | %.0f | %.0f | %.0f | %.1f | %.1f | %.1f%% |" % (
        name, len(host.files), median(sync_t), median(lint_t), ratio, max(sync_m) / 1024,
        max(lint_m) / 1024, mem_bound / 1024, load, db, 100 * db / (load + db)))
    return dict(name=name, ratio=ratio, sync_mib=max(sync_m) / 1024, bound_mib=mem_bound / 1024,
                db_share=db / (load + db))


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
    parser.add_argument("--runs", type=int, default=5)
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

    lines = ["| set | files | sync s | xmllint s | ratio | sync MiB | xmllint MiB | "
             "memory bound MiB | load ms | database ms | database share |",
             "|---|---|---|---|---|---|---|---|---|---|---|"]
    failures = []
    try:
        for name, (preset, extra) in sets.items():
            r = bench_set(args, work, name, preset, extra, lines)
            limit = 1.5 if name == "small" else 1.3
            if r["ratio"] > limit:
                failures.append("%s: sync / xmllint %.2f > %.1f" % (name, r["ratio"], limit))
            if r["sync_mib"] > r["bound_mib"]:
                failures.append("%s: peak memory %.0f MiB > %.0f MiB" % (name, r["sync_mib"],
                                                                       r["bound_mib"]))
            if r["db_share"] >= 0.10:
                failures.append("%s: database phase %.0f%% of the transfer" % (
                    name, 100 * r["db_share"]))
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
