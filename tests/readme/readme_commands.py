#!/usr/bin/env python3
"""Runs the quick commands of README.md and docs/*.md as they are written.

Every command that starts with build/bin/korvel_cli or build/bin/korvel_room, in a shell block or
in inline code, runs from a scratch folder laid out like the top folder after the set-up
(build/bin, build/room, tests/), so that the documentation cannot drift from the programs. A
command that exits non-zero fails the check. Left out: forms with <placeholders>, and the
commands that open a window (the desktop program and the viewer apps).

Usage: readme_commands.py <source folder> <programs folder>
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile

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
                found.append((pending.strip(), words))
            pending = ""
        else:
            for span in re.findall(r"`([^`]+)`", line):
                try:
                    words = shlex.split(span.replace("\\|", "|"))
                except ValueError:
                    continue
                found.append((span.replace("\\|", "|"), words))
    return [(c, w) for c, w in found if program_of(w) in PROGRAMS]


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
        for command, words in commands_in(text):
            if runnable(command, words) and command not in [c for _, c in commands]:
                commands.append((name, command))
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
        for name, command in commands:
            try:
                result = subprocess.run(["bash", "-c", command], cwd=scratch, env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        timeout=300)
                status = result.returncode
                output = result.stdout.decode("utf-8", "replace")
            except subprocess.TimeoutExpired:
                status, output = "timeout", ""
            print(f"[{status}] {name}: {command}", flush=True)
            if status != 0:
                tail = "\n".join(output.splitlines()[-15:])
                failures.append(f"{name}: '{command}' ended with {status}:\n{tail}")

    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
