#!/usr/bin/python3
"""The files installed beside the programs: the menu entry, the manual page and the bash completion.

Usage: packaging_files_test.py SOURCE_DIR INSTALLER MAN_PAGE TOOL TOOL_MAN_PAGE
(the pages as the build configured them.) The options are read from `INSTALLER --help`,
so a new option that the manual page or the completion misses fails here. The completion runs in
bash with bash-completion loaded, as an interactive shell runs it.
"""
import os
import re
import subprocess
import sys
import tempfile

SOURCE, INSTALLER, MAN_PAGE, TOOL, TOOL_MAN_PAGE = sys.argv[1:6]
DESKTOP = os.path.join(SOURCE, "packaging", "tocata-installer.desktop")
COMPLETION = os.path.join(SOURCE, "packaging", "tocata-installer.bash")
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"

results = []


def case(name):
    def run(check):
        try:
            check()
            results.append((name, None))
        except AssertionError as e:
            results.append((name, str(e) or "failed"))
        return check
    return run


def help_options():
    """{option: placeholder or None} from the option lines of --help ("  -s, --setup PATH   ...")."""
    text = subprocess.run([INSTALLER, "--help"], capture_output=True, text=True, check=True).stdout
    options = {}
    for m in re.finditer(r"^ {2,}(?:(-\w), )?(--[a-z][a-z-]*)(?: ([A-Z]+))?(?: {2,}|$)", text, re.M):
        short, long_, value = m.groups()
        for name in filter(None, (short, long_)):
            options[name] = value
    return options


OPTIONS = help_options()


def complete(*words):
    """What the completion offers for a command line whose last word is being typed. A word holding
    "=" is split as bash splits it (COMP_WORDBREAKS), into NAME, "=" and VALUE."""
    split = ["tocata-installer"]
    for w in words:
        name, eq, value = w.partition("=")
        split += [name, "=", value] if eq and name.startswith("-") else [w]
    driver = r'''
        source "$1"; source "$2"; shift 2
        registered=$(complete -p tocata-installer) || exit 3
        [[ $registered =~ -F\ ([^ ]+) ]] || exit 4
        COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE=$LINE; COMP_POINT=${#COMP_LINE}
        "${BASH_REMATCH[1]}" tocata-installer "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf '%s\0' "${COMPREPLY[@]}"
    '''
    r = subprocess.run(["bash", "-c", driver, "driver", BASH_COMPLETION, COMPLETION] + split,
                       capture_output=True, text=True, env=dict(os.environ, LINE=" ".join(["tocata-installer", *words])))
    assert r.returncode == 0, "completion failed (%d): %s" % (r.returncode, r.stderr)
    return sorted(filter(None, r.stdout.split("\0")))


@case("--help lists the options this test reads")
def _():
    assert len(OPTIONS) >= 10 and "--dir" in OPTIONS and OPTIONS["--dir"] == "DIR", OPTIONS


@case("the menu entry passes desktop-file-validate (hints allowed)")
def _():
    r = subprocess.run(["desktop-file-validate", DESKTOP], capture_output=True, text=True)
    problems = [l for l in (r.stdout + r.stderr).splitlines() if ": hint: " not in l]
    assert r.returncode == 0 and not problems, "\n".join(problems)


@case("the manual pages format without a warning")
def _():
    for page in (MAN_PAGE, TOOL_MAN_PAGE):
        r = subprocess.run(["groff", "-t", "-man", "-ww", "-z", "-Tutf8", page], capture_output=True, text=True)
        assert r.returncode == 0 and not r.stderr, page + ": " + r.stderr
        assert "@" + "PROJECT_VERSION@" not in open(page).read(), page + ": the version was not filled in"


@case("the tool's manual page describes every command of its --help and no other")
def _():
    usage = subprocess.run([TOOL, "--help"], capture_output=True, text=True, check=True).stdout
    commands = set(re.findall(r"^  tocata-tool ([a-z0-9]+)", usage, re.M))
    assert len(commands) >= 9, usage
    described = set(re.findall(r"^\.BR ([a-z0-9]+) ", open(TOOL_MAN_PAGE).read(), re.M))
    assert described == commands, "missing %s, unknown %s" % (sorted(commands - described), sorted(described - commands))


@case("the manual page names every option of --help and no other")
def _():
    text = open(MAN_PAGE).read().replace("\\-", "-")
    named = set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*|-[a-zA-Z])(?![\w-])", text))
    assert named == set(OPTIONS), "missing %s, unknown %s" % (sorted(set(OPTIONS) - named), sorted(named - set(OPTIONS)))


@case("--help, the manual page and the usage page say what Wine is for and what exit 9 means without it")
def _():
    usage_text = subprocess.run([INSTALLER, "--help"], capture_output=True, text=True, check=True).stdout
    man_text = open(MAN_PAGE).read().replace("\\-", "-")
    usage_page = open(os.path.join(SOURCE, "docs", "usage.md")).read()
    # Each document with what it says about exit status 9.
    documents = [
        ("--help", usage_text, re.search(r"\b9 setup program(?: \([^)]*\))?", usage_text)),
        ("the manual page", man_text, re.search(r"^\.B 9\n(?:(?!\.TP).*\n)*", man_text, re.M)),
        ("docs/usage.md", usage_page, re.search(r"^\| 9 \|.*$", usage_page, re.M)),
    ]
    for name, text, exit_9 in documents:
        one_line = " ".join(text.replace("`", "").split())
        for said in ("Windows programs", "through Wine", "wine64", "DIR/.tocata-wine", "--uninstall removes it"):
            assert said in one_line, "%s does not say %r" % (name, said)
        assert exit_9 and "wine64" in exit_9.group(0), "%s: exit status 9 does not name wine64: %s" % (
            name, exit_9 and exit_9.group(0))


@case("the completion offers every option of --help and no other")
def _():
    offered = complete("-")
    assert offered == sorted(OPTIONS), "missing %s, unknown %s" % (
        sorted(set(OPTIONS) - set(offered)), sorted(set(offered) - set(OPTIONS)))


@case("after an option that takes a value, no option is offered")
def _():
    for option, value in OPTIONS.items():
        if value:
            assert complete(option, "--") == [], option


with tempfile.TemporaryDirectory() as top:
    for folder in ("games", "games2"):
        os.mkdir(os.path.join(top, folder))
    for name in ("notes.txt", "tocata@12345 (1).exe"):
        open(os.path.join(top, name), "w").close()
    folders = [top + "/games", top + "/games2"]
    setup = top + "/tocata@12345 (1).exe"
    table = [
        ("--dir offers folders only", ["--dir", top + "/"], folders),
        ("--dir=VALUE offers folders only", ["--dir=" + top + "/"], folders),
        ("--dir completes a folder's name", ["--silent", "--dir", top + "/games2"], [top + "/games2"]),
        ("--setup offers folders and .exe files", ["--setup", top + "/"], folders + [setup]),
        ("-s is --setup", ["-s", top + "/"], folders + [setup]),
        ("options go on after a folder", ["--silent", "--dir", top, "--ga"], ["--game"]),
        ("a prefix picks its options", ["--no-"], ["--no-autorun", "--no-launch", "--no-shortcut"]),
        ("a word that is no option gets nothing", ["--silent", "arena"], []),
    ]
    for name, words, expected in table:
        def check(words=words, expected=expected):
            got = complete(*words)
            assert got == sorted(expected), "%s: got %s" % (words, got)
        case(name)(check)

failed = [(n, why) for n, why in results if why]
for name, why in results:
    print(("ok     " if not why else "FAILED ") + name + ("" if not why else "\n    " + why.replace("\n", "\n    ")))
print("%d passed, %d failed" % (len(results) - len(failed), len(failed)))
sys.exit(1 if failed else 0)
