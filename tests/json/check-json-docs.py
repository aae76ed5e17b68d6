#!/usr/bin/env python3
"""Checks every --json output against doc/json.md: each object's keys are ones
its table lists, in the table's order, with the type it gives; every key the
table says is always there is there; every table is met by some output.

Runs the programs as a user would, in a temporary HotSync home: registers the
conduit, configures it, syncs (a do-nothing sync, a failing one, a transfer
with a missing model file) and dry-runs syncs beside them, then lists, logs, shows, inspects, exports and
checks the model descriptions,
and makes each program fail to start with --json.

Usage: check-json-docs.py JSON_MD HOTSYNC ORVENDREG INSPECT EXPORT CHECK CONDUIT EXAMPLES_DIR
"""
import json
import os
import re
import subprocess
import sys
import tempfile

failures = []


def parse_tables(path):
    """{table path: [(key, type, always)]} from the "### `path`" tables."""
    tables, current = {}, None
    for line in open(path, encoding="utf-8"):
        line = line.rstrip("\n")
        m = re.match(r"^### `([^`]+)`$", line)
        if m:
            current = m.group(1)
            tables[current] = []
            continue
        if current is None or not line.startswith("| `"):
            continue
        cells = [c.strip() for c in line.strip("|").split("|")]
        key = cells[0].strip("`")
        tables[current].append((key, cells[1], cells[2] == "always"))
    return tables


def child_path(parent, key, is_list):
    sep = " " if "/" in parent and " " not in parent else "."
    return parent + sep + key + ("[]" if is_list else "")


def type_ok(value, words):
    if value is None:
        return "null" in words
    if isinstance(value, bool):
        return "boolean" in words
    if isinstance(value, (int, float)):
        return "number" in words
    if isinstance(value, str):
        return "text" in words
    if isinstance(value, list):
        return "array" in words
    return "object" in words or "map" in words or "`" in words


class Checker:
    def __init__(self, tables):
        self.tables = tables
        self.met = set()

    def check(self, doc, where):
        fmt = doc.get("format") if isinstance(doc, dict) else None
        if fmt not in self.tables:
            failures.append(f"{where}: no documented format {fmt!r}")
            return
        self.check_object(doc, fmt, where)

    def check_object(self, obj, path, where):
        if not isinstance(obj, dict):
            failures.append(f"{where}: {path} is not an object")
            return
        rows = self.tables.get(path)
        if rows is None:
            failures.append(f"{where}: {path} has no table in json.md")
            return
        self.met.add(path)
        order = [r[0] for r in rows]
        keys = list(obj)
        unknown = [k for k in keys if k not in order]
        if unknown:
            failures.append(f"{where}: {path} has undocumented keys {unknown}")
        known = [k for k in keys if k in order]
        if known != sorted(known, key=order.index):
            failures.append(f"{where}: {path} keys {known} are not in the documented order")
        for key, words, always in rows:
            if key not in obj:
                if always:
                    failures.append(f"{where}: {path} lacks {key!r}, which is always there")
                continue
            value = obj[key]
            if not type_ok(value, words):
                failures.append(f"{where}: {path}.{key} is {type(value).__name__}, not {words}")
                continue
            ref = re.search(r"`([^`]+)`", words)
            if "map" in words or value is None:
                continue
            if isinstance(value, dict):
                self.check_object(value, ref.group(1) if ref else child_path(path, key, False), where)
            elif isinstance(value, list):
                for item in value:
                    if isinstance(item, dict):
                        target = ref.group(1) if ref else child_path(path, key, True)
                        self.check_object(item, target, where)
                    elif not type_ok(item, words.replace("array of", "")):
                        failures.append(f"{where}: {path}.{key} holds {item!r}, not {words}")


def main():
    doc, hotsync, orvendreg, inspect, export, modelcheck, conduit, examples = sys.argv[1:9]
    checker = Checker(parse_tables(doc))
    with tempfile.TemporaryDirectory() as tmp:
        home = os.path.join(tmp, "home")
        os.makedirs(home)
        env = dict(os.environ, HOME=tmp, HOTSYNC_HOME=home, HOTSYNC_USER="json",
                   ASAN_OPTIONS="detect_leaks=0")

        def run(args, want=None, cwd=tmp):
            r = subprocess.run(args, capture_output=True, text=True, env=env, cwd=cwd,
                               timeout=60, stdin=subprocess.DEVNULL)
            if want is not None and r.returncode not in want:
                failures.append(f"{' '.join(args)}: exit {r.returncode}: {r.stderr}")
            return r

        def check(args, want=(0, 1)):
            r = run(args, want)
            where = " ".join(os.path.basename(a) if a.startswith(tmp) else a for a in args)
            try:
                checker.check(json.loads(r.stdout), where)
            except json.JSONDecodeError as e:
                failures.append(f"{where}: not one JSON document ({e}): {r.stdout[:200]!r}")

        with open(os.path.join(tmp, "InstallWin.ini"), "w") as f:
            f.write("Path=" + conduit + "\n")
        run([orvendreg], (0,))
        folder = os.path.join(home, "json", "Orvend")
        os.makedirs(folder)
        models = sorted(os.path.join(examples, n) for n in os.listdir(examples) if n.endswith(".xml"))
        model_list = os.path.join(folder, "XMLFiles.txt")

        def write_list(paths):
            with open(model_list, "w") as f:
                f.write("\n".join(paths + [os.path.join(tmp, "missing.xml"), "", "after.xml"]) + "\n")

        write_list(models)
        run([hotsync, "configure", "Orvd", "--choose", "desktop-overwrites-handheld",
             "--set-default"], (0,))
        run([hotsync, "configure", "Orvd", "--choose", "do-nothing"], (0,))
        check([hotsync, "list", "--json"])
        check([hotsync, "sync", "--dry-run", "--json"])  # writes nothing: no databases
        check([hotsync, "sync", "--json"])
        check([hotsync, "sync", "--json", "--fail", "write:Orvend-Th02=1"])
        check([hotsync, "sync", "--dry-run", "--json", "--fail", "write:Orvend-Th02=1"])
        check([hotsync, "sync", "--dry-run", "--json"])  # every model added
        check([hotsync, "sync", "--json"])
        # Models renumbered (titles change) and the last one gone.
        write_list(models[::-1][1:])
        check([hotsync, "sync", "--dry-run", "--json"])
        # A model file with findings: told, and kept out under --strict.
        typo = os.path.join(tmp, "typo.xml")
        with open(typo, "w") as f:
            f.write('<linLogModel title="t">\n  <descripton>d</descripton>\n</linLogModel>\n')
        write_list(models + [typo])
        check([hotsync, "sync", "--json", "--strict"])
        check([hotsync, "sync", "--json"])
        write_list(models)
        check([hotsync, "log", "--json", "--last", "5"])
        handheld = os.path.join(home, "json", "handheld")
        th06 = os.path.join(handheld, "Orvend-Th06.pdb")
        check([hotsync, "show", "--json", handheld])
        check([hotsync, "show", "--json", th06])
        check([inspect, "--json", handheld])
        check([inspect, "--json", th06])
        damaged = os.path.join(tmp, "damaged")
        os.makedirs(damaged)
        for name in os.listdir(handheld):
            data = open(os.path.join(handheld, name), "rb").read()
            if name == "Orvend-Th02.pdb":
                data = data[:40]
            open(os.path.join(damaged, name), "wb").write(data)
        check([inspect, "--json", damaged], (2,))
        check([export, "--json", handheld, os.path.join(tmp, "out")])
        # A file with an error and a warning, and the model list with its missing file.
        odd = os.path.join(tmp, "odd.xml")
        with open(odd, "w") as f:
            f.write("<linLogModel>\n<Date>x</Date>")
        check([modelcheck, "--json", odd] + models)
        check([modelcheck, "--json", "--list", model_list])
        with open(model_list, "w") as f:
            f.write("\n".join(models + [os.path.join(tmp, "missing.xml")]) + "\n")
        check([hotsync, "models", "list", "--json"])
        # Each program that cannot start still answers in JSON.
        check([hotsync, "--home", os.path.join(tmp, "none"), "list", "--json"], (2,))
        check([hotsync, "sync", "--json", "--trace"], (2,))
        check([inspect, "--json"], (2,))
        check([export, "--json", handheld], (2,))
        check([modelcheck, "--json", "--bogus"], (2,))
    unmet = sorted(set(checker.tables) - checker.met)
    if unmet:
        failures.append(f"no output showed the documented objects {unmet}")
    for failure in failures:
        print("FAIL:", failure)
    print(f"checked {len(checker.met)} of {len(checker.tables)} documented objects")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
