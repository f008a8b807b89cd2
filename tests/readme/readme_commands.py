#!/usr/bin/env python3
"""Runs the quick commands of README.md and docs/*.md as they are written.

Every command that starts with build/bin/korvel_cli or build/bin/korvel_room, in a shell block or
in inline code, runs from a scratch folder laid out like the top folder after the set-up
(build/bin, build/room, tests/), so that the documentation cannot drift from the programs. A
command that exits non-zero fails the check, and so does one that does not make what it is shown
to make: the image of a render (-o, -od, -on), the frames of a turntable, the page of -hg, the
names of -ln, and every "quoted text" in a shell comment after the command, which its output must
hold. Left out: forms with <placeholders>, and the commands that open a window (the desktop
program and the viewer apps).

Usage: readme_commands.py <source folder> <programs folder>
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile
import time

PROGRAMS = ("build/bin/korvel_cli", "build/bin/korvel_room")
WINDOWED = ("-tw", "-sb", "-em")


def program_of(words):
    """The program a command runs, past its leading VAR=value settings."""
    for w in words:
        if re.match(r"^[A-Za-z_][A-Za-z0-9_]*=", w):
            continue
        return w
    return ""


def commands_in(text):
    found = []
    in_block = False
    pending = ""
    for line in text.splitlines():
        stripped = line.strip()
        if stripped.startswith("```"):
            in_block = not in_block and stripped in ("```sh", "```bash")
            pending = ""
            continue
        if in_block:
            pending = pending + "\n" + line if pending else line
            try:
                words = shlex.split(pending, comments=True)
            except ValueError:
                continue  # an open quote: the command goes on on the next line
            if pending.rstrip().endswith("\\"):
                continue
            if words:
                found.append((pending.strip(), words, comment_of(pending, words)))
            pending = ""
        else:
            for span in re.findall(r"`([^`]+)`", line):
                try:
                    words = shlex.split(span.replace("\\|", "|"))
                except ValueError:
                    continue
                found.append((span.replace("\\|", "|"), words, ""))
    return [(c, w, note) for c, w, note in found if program_of(w) in PROGRAMS]


def comment_of(line, words):
    """The shell comment after a command: the text past the '#' that ends its words."""
    for m in re.finditer(r"\s#", line):
        try:
            if shlex.split(line[:m.start()]) == words:
                return line[m.end():]
        except ValueError:
            continue
    return ""


def option(words, *names):
    """The value of the last -name:value of the command, or None."""
    value = None
    for w in words:
        for n in names:
            if w.startswith(n + ":") or w.startswith(n + "="):
                value = w[len(n) + 1:]
    return value


def made_since(folder, stem, start, suffix=""):
    """Files in folder named stem<suffix>.<ext> written since start."""
    if not os.path.isdir(folder):
        return []
    found = []
    for name in os.listdir(folder):
        base, _ = os.path.splitext(name)
        path = os.path.join(folder, name)
        if (stem is None or base == stem + suffix) and os.path.isfile(path) \
                and os.path.getmtime(path) >= start:
            found.append(name)
    return found


def missing_products(words, output, cwd, start):
    """What the command is shown to make but did not: a list of texts, empty when all is there."""
    missing = []
    out = option(words, "-o", "--output")
    if "-hg" in words:
        page = os.path.join(cwd, out or "")
        text = ""
        if out and os.path.isfile(page):
            text = open(page, encoding="utf-8", errors="replace").read()
        if "<html" not in text.lower():
            missing.append(f"the help page {out}")
        return missing
    if any(w.startswith("-ln") for w in words):
        lines = [l for l in output.splitlines() if l.strip() and not l.startswith("[")]
        if not lines:
            missing.append("the names of -ln")
        return missing
    renders = any(w.startswith("-i:") or w == "-bm" for w in words) and not any(
        w in ("-m", "-fh", "-psi", "-mi") or w.startswith(("-qa", "-ln")) for w in words)
    if not renders:
        return missing
    folder = option(words, "-od", "--outputDir")
    name = option(words, "-on", "--outputName")
    if out is not None:
        if out.endswith("/"):
            folder = folder or out
        else:
            folder = folder or (os.path.dirname(out) or ".")
            name = name or os.path.splitext(os.path.basename(out))[0]
    if folder is None and name is None:
        return missing  # written where the scene says
    if folder is None:
        return missing  # a name alone goes to the scene's output folder
    suffix = "_0000" if "-rtt" in words else ""
    if not made_since(os.path.join(cwd, folder), name, start, suffix):
        missing.append(f"the image {name or '*'}{suffix}.* in {folder}")
    return missing


def runnable(command, words):
    if "<" in command:
        return False
    return not any(w in WINDOWED for w in words)


def main():
    source, programs = sys.argv[1], sys.argv[2]
    readme = open(os.path.join(source, "README.md"), encoding="utf-8").read()
    failures = []

    # The set-up commands stand at the top, and every page of docs/ is linked from the README.
    top = "\n".join(readme.splitlines()[:30])
    for setup in ("bash scripts/run.sh", "bash scripts/test.sh"):
        if setup not in top:
            failures.append(f"README.md: '{setup}' is not within the first 30 lines")
    docs_dir = os.path.join(source, "docs")
    pages = sorted(p for p in os.listdir(docs_dir) if p.endswith(".md"))
    for page in pages:
        if f"docs/{page}" not in readme:
            failures.append(f"README.md does not link docs/{page}")

    commands = []
    for name in ["README.md"] + [f"docs/{p}" for p in pages]:
        text = open(os.path.join(source, name), encoding="utf-8").read()
        for command, words, note in commands_in(text):
            if runnable(command, words) and command not in [c[1] for c in commands]:
                commands.append((name, command, words, note))
    if len(commands) < 5:
        failures.append(f"only {len(commands)} commands found to run")

    with tempfile.TemporaryDirectory(prefix="korvel_readme_") as scratch:
        os.makedirs(os.path.join(scratch, "build"))
        os.makedirs(os.path.join(scratch, "home"))
        os.symlink(os.path.abspath(programs), os.path.join(scratch, "build", "bin"))
        os.symlink(os.path.join(source, "tests"), os.path.join(scratch, "tests"))
        env = dict(os.environ)
        env["HOME"] = os.path.join(scratch, "home")
        env.pop("USERPROFILE", None)
        env["QT_QPA_PLATFORM"] = "offscreen"
        # The room, as scripts/run.sh writes it.
        subprocess.run([os.path.join(programs, "korvel_room"), "build/room"], cwd=scratch,
                       env=env, check=True, stdout=subprocess.DEVNULL)
        for name, command, words, note in commands:
            start = time.time() - 1  # file times may be coarser than the clock
            try:
                result = subprocess.run(["bash", "-c", command], cwd=scratch, env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        timeout=300)
                status = result.returncode
                output = result.stdout.decode("utf-8", "replace")
            except subprocess.TimeoutExpired:
                status, output = "timeout", ""
            print(f"[{status}] {name}: {command}", flush=True)
            tail = "\n".join(output.splitlines()[-15:])
            if status != 0:
                failures.append(f"{name}: '{command}' ended with {status}:\n{tail}")
                continue
            for what in missing_products(words, output, scratch, start):
                failures.append(f"{name}: '{command}' did not make {what}:\n{tail}")
            for text in re.findall(r'"([^"]+)"', note):
                if text not in output:
                    failures.append(f"{name}: '{command}' did not print \"{text}\":\n{tail}")

    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
