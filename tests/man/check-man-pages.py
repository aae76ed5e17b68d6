#!/usr/bin/env python3
"""Checks the man pages in doc/man: mandoc finds nothing to say of them, each
program's page has the sections a user looks for, renders within 80 columns
without a warning, shows actions by name, and lists the options its program's
--help lists (per command for hotsync, whose page has a "CMD options"
subsection per command); and that each program's bash completion offers, for a
word that begins with "-", the options its --help lists, no more, no fewer.

Usage: check-man-pages.py MAN_DIR NAME=PROGRAM... NAME.completion=SCRIPT...
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

SECTION_ONE = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS",
               "ENVIRONMENT", "FILES", "EXAMPLES", "SEE ALSO"]
OTHER_SECTIONS = ["NAME", "DESCRIPTION", "SEE ALSO"]
WIDTH = 80
OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][\w-]*|--)(?=[\s,=\[]|$)")

failures = []


def fail(page, message):
    failures.append(f"{page}: {message}")


def run(argv, **kwargs):
    return subprocess.run(argv, capture_output=True, text=True, timeout=60, **kwargs)


def sections(source):
    """{section title: [lines]} of a roff source."""
    found, current = {}, None
    for line in source.splitlines():
        if line.startswith(".SH "):
            current = line[4:].strip().strip('"')
            found[current] = []
        elif current is not None:
            found[current].append(line)
    return found


def tag_options(lines):
    """{subsection: options} of the .TP/.TQ tags; subsection None before any .SS."""
    result, sub, tag_next = {None: set()}, None, False
    for line in lines:
        if line.startswith(".SS "):
            sub = line[4:].strip().strip('"')
            result.setdefault(sub, set())
        elif line.startswith((".TP", ".TQ")):
            tag_next = True
        elif tag_next:
            tag_next = False
            text = line.replace("\\-", "-").replace('"', " ")
            text = re.sub(r"^\.[A-Z]+\s*", "", text)
            result[sub].update(OPTION.findall(text))
    return result


def help_options(text):
    options = set()
    for line in text.splitlines():
        m = re.match(r"^ {1,8}(-\S.*?)(?: {2,}|$)", line)
        if m:
            options.update(OPTION.findall(m.group(1)))
    return options


def program_help(program, args, env):
    r = run([program, *args, "--help"], env=env)
    if r.returncode != 0:
        fail(os.path.basename(program), f"{' '.join(args)} --help exited {r.returncode}: {r.stderr}")
    return r.stdout


COMPLETION_FRAMEWORK = "/usr/share/bash-completion/bash_completion"


def completion_options(script, name, args, env):
    """What the completion script offers for `name args... -`, as bash with
    bash-completion loaded runs it on Tab."""
    words = " ".join(f"'{w}'" for w in [name, *args, "-"])
    code = f"""
source {COMPLETION_FRAMEWORK}
source '{script}'
COMP_WORDS=({words}); COMP_CWORD=$((${{#COMP_WORDS[@]}} - 1))
COMP_LINE="${{COMP_WORDS[*]}}"; COMP_POINT=${{#COMP_LINE}}
function=$(complete -p {name} | sed -n 's/.* -F \\([^ ]*\\) .*/\\1/p')
[ -n "$function" ] || {{ echo "no completion for {name}" >&2; exit 1; }}
COMPREPLY=()
"$function" {name} - "${{COMP_WORDS[COMP_CWORD - 1]}}"
printf '%s\\n' "${{COMPREPLY[@]}}"
"""
    r = run(["bash", "-c", code], env=env)
    if r.returncode != 0:
        fail(name, f"its completion failed: {r.stderr}")
    return {w for w in r.stdout.split() if w}


def render(path):
    """The page as a terminal of 80 columns shows it, and what the renderer warned."""
    env = dict(os.environ, MANWIDTH=str(WIDTH), LC_ALL="C.UTF-8", MAN_KEEP_FORMATTING="")
    if shutil.which("man"):
        r = run(["man", "--warnings", "-E", "UTF-8", "-l", path], env=env)
    else:
        r = run(["mandoc", "-T", "utf8", "-O", f"width={WIDTH}", path], env=env)
    return re.sub(r".\x08", "", r.stdout), r.stderr.strip(), r.returncode


def check_page(path, programs, completions, env):
    page = os.path.basename(path)
    source = open(path, encoding="utf-8").read()
    lint = run(["mandoc", "-T", "lint", "-W", "warning", path])
    if lint.returncode != 0 or lint.stdout.strip() or lint.stderr.strip():
        fail(page, "mandoc -T lint:\n" + lint.stdout + lint.stderr)
    found = sections(source)
    section = page.rsplit(".", 1)[1]
    for title in SECTION_ONE if section == "1" else OTHER_SECTIONS:
        if title not in found:
            fail(page, f"has no {title} section")
    text, warnings, rc = render(path)
    if rc != 0 or warnings:
        fail(page, f"renders with warnings (exit {rc}): {warnings}")
    for number, line in enumerate(text.splitlines(), 1):
        if len(line) > WIDTH:
            fail(page, f"rendered line {number} has {len(line)} columns: {line.strip()}")
    # Actions go by name; numbers are only the legacy numberings.
    for title in ("EXAMPLES", "SYNOPSIS"):
        for line in found.get(title, []):
            if re.search(r"\\-\\-(choose|sync\\-type) +[0-9]", line):
                fail(page, f"{title} chooses an action by number: {line}")

    name = page.rsplit(".", 1)[0]
    if section != "1" or name not in programs:
        return
    program = programs[name]
    documented = tag_options(found.get("OPTIONS", []))
    commands = {sub[: -len(" options")]: opts for sub, opts in documented.items()
                if sub and sub.endswith(" options") and sub != "Global options"}
    if commands:
        # hotsync: global options, then each command's own.
        global_opts = documented.get("Global options", set())
        # Each command's own --help is said once, with the global options.
        helps = {"-h", "--help"}
        # "models add options" are those of hotsync models add.
        pairs = [("", [], global_opts)] + [(c, c.split(), o | helps)
                                           for c, o in sorted(commands.items())]
    else:
        pairs = [("", [], set().union(*documented.values()))]
    for label, args, in_man in pairs:
        in_help = help_options(program_help(program, args, env))
        where = f"{name} {label}".strip()
        if in_help - in_man:
            fail(page, f"{where}: --help lists {sorted(in_help - in_man)}, the page does not")
        if in_man - in_help:
            fail(page, f"{where}: the page lists {sorted(in_man - in_help)}, --help does not")
        if name not in completions:
            fail(page, f"{name} has no bash completion")
            continue
        # "--", the end of the options, is no option to complete.
        offered = completion_options(completions[name], name, args, env)
        listed = in_help - {"--"}
        if listed - offered:
            fail(page, f"{where}: its completion leaves out {sorted(listed - offered)}")
        if offered - listed:
            fail(page, f"{where}: its completion offers {sorted(offered - listed)}, --help does not")


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    if not shutil.which("mandoc"):
        print("check-man-pages: mandoc is missing (bash tools/install-deps test)", file=sys.stderr)
        return 1
    if not os.path.exists(COMPLETION_FRAMEWORK):
        print("check-man-pages: bash-completion is missing (bash tools/install-deps test)",
              file=sys.stderr)
        return 1
    man_dir = sys.argv[1]
    pairs = [arg.split("=", 1) for arg in sys.argv[2:]]
    programs = {k: v for k, v in pairs if not k.endswith(".completion")}
    completions = {k[: -len(".completion")]: v for k, v in pairs if k.endswith(".completion")}
    with tempfile.TemporaryDirectory() as home:
        # The programs' help must never read or change a real HotSync home.
        env = dict(os.environ, HOME=home, HOTSYNC_HOME=home, XDG_DATA_HOME=home,
                   XDG_CONFIG_HOME=home, XDG_STATE_HOME=home, ASAN_OPTIONS="detect_leaks=0")
        pages = sorted(p for p in os.listdir(man_dir) if re.search(r"\.[1-8]$", p))
        for name in programs:
            if f"{name}.1" not in pages:
                fail(name, "has no man page in " + man_dir)
        for page in pages:
            check_page(os.path.join(man_dir, page), programs, completions, env)
    for failure in failures:
        print("FAIL:", failure)
    print(f"checked {len(pages)} man pages")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
