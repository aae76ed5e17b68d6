#!/usr/bin/env python3
"""Writes sets of linear-logistic model descriptions for the benchmark.

Every set is a folder of model files, an XMLFiles.txt that names them by
paths relative to the set's folder, and expected.json with the records each
table should receive. Run the host from the set's folder: the conduit
resolves the lines against its current directory. The output depends only on
the seed and the sizes, so two runs give the same bytes.

  gen_models.py clinic OUT            200 models of about 60 variables each
  gen_models.py large OUT             one model of about 40 MB near the 16-bit limits
  gen_models.py small OUT             2,000 models of about 2 KB
  gen_models.py custom OUT --files N --vars N --items N --pages N --rows N --cols N

The sizes of every preset can be overridden (for a quick run, or for the
doubling series of the scaling check). The generator refuses sizes the
conduit would not accept: more than 65,535 records in a table, more than 99
variables in a model, or a value list longer than 999 characters. A model
list longer than 1,998 characters (the "small" set's) is written with a note.
"""

import argparse
import json
import os
import random
import sys

MAX_TABLE = 65535
MAX_VARS = 99
MAX_LIST_TEXT = 999
MAX_MODEL_LIST = 1998
MAX_VALUE_LIST_ID = 65535

FACTORS = [
    "Age", "Sex", "Body mass index", "Systolic blood pressure", "Diastolic blood pressure",
    "Heart rate", "Current smoker", "Diabetes", "Total cholesterol", "HDL cholesterol",
    "Creatinine", "Haemoglobin", "Leukocytes", "C-reactive protein", "ASA class",
    "Prior surgery", "Alcohol use", "Family history", "Neck circumference", "Snoring",
    "Daytime sleepiness", "Atrial fibrillation", "Ejection fraction", "Sodium", "Potassium",
    "Glucose", "Albumin", "Platelets", "Oxygen saturation", "Respiratory rate",
    "Größe", "Körpergewicht", "Temperature", "Pain score", "Mobility", "Frailty",
]
UNITS = ["", " (years)", " (mmHg)", " (mg/dL)", " (kg/m²)", " (/min)", " (%)", " (µmol/L)"]
CATEGORY_WORDS = [
    "none", "mild", "moderate", "severe", "very severe", "absent", "present", "low",
    "normal", "high", "never", "former", "current", "female", "male", "unknown",
    "I", "II", "III", "IV", "V", "VI", "rare", "weekly", "daily", "élevé",
]
PAGE_WORDS = ["Person", "History", "Risk factors", "Laboratory", "Vital signs", "Imaging",
              "Medication", "Anaesthesia", "Surgery", "Outcome", "Scores", "Follow-up"]
INPUT_WORDS = ["checkbuttons", "pulldown", "groupedbuttons"]


def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def short_label(i):
    return chr(97 + i // 26 % 26) + chr(97 + i % 26)


def fmt_number(rng, scale=1.0):
    return "%.6g" % (rng.gauss(0.0, 1.0) * scale)


class ModelWriter:
    """Builds the text of one model description."""

    def __init__(self, rng, number, sizes):
        self.rng = rng
        self.number = number
        self.sizes = sizes
        self.items = 0  # value items this model yields

    def variable(self, index, page_count, with_list):
        rng = self.rng
        name = rng.choice(FACTORS) + rng.choice(UNITS) + (" %d" % index if rng.random() < 0.3 else "")
        lines = ["    <var>", "      <name>%s</name>" % esc(name)]
        page = 1 + (index - 1) * page_count // max(1, self.sizes.vars) if page_count else 0
        if not with_list:
            lines += ["      <type>continuous</type>", "      <input>continuous</input>",
                      "      <default>%s</default>" % fmt_number(rng, 50)]
        else:
            n = self.list_length()
            self.items += n
            categorized = rng.random() < 0.35
            if categorized:
                cuts = sorted(rng.sample(range(1, 100 * n), n - 1)) if n > 1 else [rng.randint(1, 99)]
                values = ";".join(str(c) for c in cuts)
                if len(values) > MAX_LIST_TEXT:  # long lists: the cut points 1, 2, 3 ...
                    values = ";".join(str(c) for c in range(1, n))
                kind = "categorized"
            else:
                values = ";".join(rng.choice(CATEGORY_WORDS) for _ in range(n))
                if len(values) > MAX_LIST_TEXT:  # long lists: two-letter labels
                    values = ";".join(short_label(i) for i in range(n))
                kind = "categorical"
            encoding = ";".join(str(i) for i in range(n))
            if len(values) > MAX_LIST_TEXT or len(encoding) > MAX_LIST_TEXT:
                raise SystemExit("value list of %d items does not fit %d characters"
                                 % (n, MAX_LIST_TEXT))
            lines += ["      <type>%s</type>" % kind,
                      "      <input>%s</input>" % rng.choice(INPUT_WORDS),
                      "      <values>%s</values>" % esc(values),
                      "      <encoding>%s</encoding>" % encoding,
                      "      <default>0</default>",
                      "      <dummy>%s</dummy>" % ";".join(str(i) for i in range(1, n))]
        if page:
            lines.append("      <page>%d</page>" % page)
        lines.append("    </var>")
        return lines

    def list_length(self):
        lo, hi = self.sizes.items_min, self.sizes.items_max
        if lo == hi:
            return lo
        # Most lists are short; a few are long, as in real models.
        return min(hi, lo + int(self.rng.expovariate(1.0 / max(1.0, (self.sizes.items_mean - lo)))))

    def text(self):
        rng, s = self.rng, self.sizes
        title = "%s risk model %d" % (rng.choice(PAGE_WORDS), self.number)
        out = ['<?xml version="1.0" encoding="UTF-8"?>',
               '<linLogModel title="%s">' % esc(title),
               "  <description>Probability of %s, fitted on cohort %d (seed %d).</description>"
               % (rng.choice(["a complication", "readmission", "death within 30 days"]),
                  self.number, s.seed),
               "  <author>Biostatistics unit %d</author>" % rng.randint(1, 40),
               "  <date>%04d-%02d-%02d</date>" % (rng.randint(1995, 2006), rng.randint(1, 12),
                                                  rng.randint(1, 28)),
               "  <outcome>Event within %d days</outcome>" % rng.choice([30, 90, 365]),
               "  <pages>"]
        for p in range(1, s.pages + 1):
            out.append('    <page number="%d">%s %d</page>' % (p, esc(rng.choice(PAGE_WORDS)), p))
        out.append("  </pages>")
        out.append("  <variables>")
        for v in range(1, s.vars + 1):
            with_list = (rng.random() >= s.continuous_share
                         and self.number * 100 + v <= MAX_VALUE_LIST_ID)
            out += self.variable(v, s.pages, with_list)
        out.append("  </variables>")
        out.append("  <betas>")
        for b in range(s.betas):
            out.append('    <beta name="b%d">%s</beta>' % (b, fmt_number(rng)))
        out.append("  </betas>")
        out.append("  <displayCI>%s</displayCI>" % ("Yes" if rng.random() < 0.7 else "No"))
        if s.rows:
            out.append("  <matrix>")
            for r in range(1, s.rows + 1):
                cells = ";".join(fmt_number(rng, 0.01) for _ in range(s.cols))
                out.append('    <row number="%d">%s</row>' % (r, cells))
            out.append("  </matrix>")
        out.append("  <MSE>%s</MSE>" % fmt_number(rng, 0.1).lstrip("-"))
        out.append("</linLogModel>")
        return "\n".join(out) + "\n"


PRESETS = {
    # 200 models: 60 variables, 10 pages, a 61 x 61 matrix, 61 betas. A fifth
    # of the variables are continuous, the rest have 2 to 12 items (mean 5),
    # so Th06 stays below 65,535 records.
    "clinic": dict(files=200, vars=60, pages=10, rows=61, cols=61, betas=61,
                   items_min=2, items_max=12, items_mean=5.0, continuous_share=0.2),
    # One model near the 16-bit limits: 99 variables with lists of 250 items
    # (their codes fill most of the 999 characters), 60,000 pages and 60,000
    # matrix rows of 52 numbers.
    "large": dict(files=1, vars=99, pages=60000, rows=60000, cols=52, betas=99,
                  items_min=250, items_max=250, items_mean=250, continuous_share=0.0),
    # 2,000 models of about 2 KB: 4 variables, 2 pages, a 3 x 3 matrix.
    "small": dict(files=2000, vars=4, pages=2, rows=3, cols=3, betas=4,
                  items_min=2, items_max=4, items_mean=3.0, continuous_share=0.25),
    "custom": dict(files=1, vars=10, pages=2, rows=10, cols=10, betas=10,
                   items_min=2, items_max=12, items_mean=5.0, continuous_share=0.2),
}


class Sizes:
    def __init__(self, preset, args):
        for key, value in PRESETS[preset].items():
            override = getattr(args, key, None)
            setattr(self, key, override if override is not None else value)
        if args.items is not None:
            self.items_min = self.items_max = self.items_mean = args.items
        self.seed = args.seed


def model_name(index, files):
    # Short names keep the model list within its 1,998 characters.
    width = len(str(files))
    return "%0*d.xml" % (width, index)


def model_list(names, files_per_list):
    lines = []
    for name in names:
        lines.extend([name] * files_per_list)
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("set", choices=sorted(PRESETS))
    parser.add_argument("out")
    parser.add_argument("--seed", type=int, default=20050214)
    for key in ("files", "vars", "pages", "rows", "cols", "betas"):
        parser.add_argument("--" + key, type=int)
    parser.add_argument("--items", type=int, help="items of every value list")
    parser.add_argument("--repeat", type=int, default=1,
                        help="name every file this many times in the model list")
    args = parser.parse_args()

    sizes = Sizes(args.set, args)
    if sizes.vars > MAX_VARS:
        raise SystemExit("a model holds at most %d variables" % MAX_VARS)
    os.makedirs(args.out, exist_ok=True)
    rng = random.Random(sizes.seed)
    names = []
    totals = dict(models=0, pages=0, variables=0, rows=0, items=0)
    for index in range(1, sizes.files + 1):
        names.append(model_name(index, sizes.files))
    listed = model_list(names, args.repeat)
    if len(listed) > MAX_MODEL_LIST:
        print("note: the model list has %d characters, more than the %d the conduit's "
              "list buffer was made for" % (len(listed), MAX_MODEL_LIST), file=sys.stderr)
    model_number = 0
    for index, name in enumerate(names, 1):
        writer = ModelWriter(rng, index, sizes)
        text = writer.text()
        with open(os.path.join(args.out, name), "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
        for _ in range(args.repeat):
            model_number += 1
            totals["models"] += 1
            totals["pages"] += sizes.pages
            totals["variables"] += sizes.vars
            totals["rows"] += sizes.rows
            totals["items"] += writer.items
    if args.repeat > 1 and model_number * 100 + sizes.vars > MAX_VALUE_LIST_ID:
        raise SystemExit("repeated files would give value-list ids past %d" % MAX_VALUE_LIST_ID)
    for table, count in totals.items():
        if count > MAX_TABLE:
            raise SystemExit("%s: %d records, more than a database holds (%d)"
                             % (table, count, MAX_TABLE))
    with open(os.path.join(args.out, "XMLFiles.txt"), "w", newline="\n") as f:
        f.write(listed)
    # What the handheld should receive, for the benchmark to check its syncs.
    with open(os.path.join(args.out, "expected.json"), "w") as f:
        json.dump(dict(totals, files=names), f)
    print("%s: %d files, %s" % (args.out, sizes.files,
                                ", ".join("%s %d" % kv for kv in totals.items())),
          file=sys.stderr)


if __name__ == "__main__":
    main()
