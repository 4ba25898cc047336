# SPDX-License-Identifier: MIT
"""The manuals against the programs: manual_test.py SOURCE CLI CLI_PAGE [WINDOW WINDOW_PAGE].

Every option that quelvane-cli's --help and each command's --help list stands in docs/cli.md,
in that command's section (or under "Every command"), and every option of the window's --help
in docs/window.md, so that the text cannot fall behind the programs; the man pages made from
them render without a warning and have the sections a reader looks for.
"""
import os
import re
import subprocess
import sys
import unittest

SOURCE, CLI, CLI_PAGE = sys.argv[1:4]
WINDOW, WINDOW_PAGE = sys.argv[4:6] if len(sys.argv) > 5 else (None, None)
del sys.argv[1:]
SECTIONS = ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "ENVIRONMENT", "FILES",
            "EXAMPLES", "SEE ALSO")


def help_text(*command):
    run = subprocess.run(command, capture_output=True, text=True, check=True,
                         env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    return run.stdout


def options(help):
    """The options a --help lists under "Options:": ['-h', '--help', '--out-dir', ...]."""
    listed = help.split("\nOptions:\n", 1)[1]
    found = []
    for short, long in re.findall(r"^  (?:(-\w),\s?)?(--[\w-]+)", listed, re.M):
        found += [short, long] if short else [long]
    return found


def commands(help):
    """The commands under "Subcommands:" of quelvane-cli --help."""
    return re.findall(r"^  ([a-z][\w-]*) ", help.split("\nSubcommands:\n", 1)[1], re.M)


def section(markdown, heading, level):
    """The text under `heading` at `level` (## or ###) up to the next heading of that level or above."""
    match = re.search(rf"^{level} {re.escape(heading)}\n(.*?)(?=^#{{1,{len(level)}}} |\Z)", markdown, re.M | re.S)
    return match.group(1) if match else None


def missing(names, text):
    return [n for n in names if not re.search(rf"(?<![\w-]){re.escape(n)}(?![\w-])", text)]


def read(name):
    with open(os.path.join(SOURCE, "docs", name), encoding="utf-8") as f:
        return f.read()


class ManualTest(unittest.TestCase):
    def test_every_option_of_the_cli_stands_in_its_commands_section(self):
        manual = read("cli.md")
        every = section(manual, "Every command", "###")
        self.assertIsNotNone(every, "docs/cli.md has no '### Every command'")
        top = help_text(CLI, "--help")
        self.assertEqual(missing(options(top), every), [], "quelvane-cli's options not under docs/cli.md's Every command")
        self.assertEqual(commands(top), ["convert", "compare", "info", "presets"])
        for command in commands(top):
            with self.subTest(command=command):
                text = section(manual, command, "###")
                self.assertIsNotNone(text, f"docs/cli.md has no '### {command}'")
                self.assertEqual(missing(options(help_text(CLI, command, "--help")), text + every), [],
                                 f"quelvane-cli {command}'s options not in docs/cli.md's section '### {command}'")

    @unittest.skipIf(WINDOW is None, "built without the window")
    def test_every_option_of_the_window_stands_in_its_manual(self):
        text = section(read("window.md"), "Options", "##")
        self.assertEqual(missing(options(help_text(WINDOW, "--help")), text), [],
                         "quelvane's options not in docs/window.md's '## Options'")

    def test_the_man_pages_render_without_warnings_and_have_every_section(self):
        for page in filter(None, (CLI_PAGE, WINDOW_PAGE)):
            with self.subTest(page=page):
                env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")
                man = subprocess.run(["man", "--warnings", "-l", page], capture_output=True, text=True, env=env)
                self.assertEqual((man.returncode, man.stderr), (0, ""))
                groff = subprocess.run(["groff", "-man", "-k", "-ww", "-z", "-Tutf8", page], capture_output=True, text=True)
                self.assertEqual((groff.returncode, groff.stderr), (0, ""))
                headings = re.findall(r"^([A-Z][A-Z ]+)$", man.stdout, re.M)
                self.assertEqual([h for h in SECTIONS if h not in headings], [])


if __name__ == "__main__":
    unittest.main()
