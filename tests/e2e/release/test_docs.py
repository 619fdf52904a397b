"""The documents and the shell completions: the manual page passes mandoc's
and groff's checks; the README's table of commands, the manual page and qv
itself (its usage text, each command's -h) name the same commands, flags and
aliases; the README stays short, and the files docs/ names exist; every
completion lists the commands of the usage text; the bash, fish and zsh
completions complete command words, sub-commands, flags and the ids of the
installed systemd user units."""

import re
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[3]
PACKAGING = ROOT / "packaging"
MAN = PACKAGING / "man" / "qv.1"
COMPLETIONS = PACKAGING / "completions"


def run(*args, **kw):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=60, **kw)


def usage_facts(text):
    """The command words, service sub-commands and flags of the usage text."""
    lines = [line.strip() for line in text.splitlines() if line.startswith("  qv ")]
    forms = [re.split(r"\s{2,}", line)[0] for line in lines]
    commands = {form.split()[1] for form in forms}
    subs = set()
    for form in forms:
        if form.startswith("qv service "):
            subs |= {part.split()[0] for part in form[len("qv service "):].split("|")}
    flags = set(re.findall(r"--[a-z]+", "\n".join(forms)))
    return commands, subs, flags


@pytest.fixture(scope="module")
def usage():
    r = run(str(ROOT / "build" / "linux" / "qv"), "help")
    assert r.returncode == 0
    return r.stdout


def test_usage_facts_are_read():
    # The reader itself, on a text of the usage text's shape.
    text = ("qv - x\n\n  qv a <t>       do\n  qv service b [--name n]\n"
            "                   more\n  qv service c | d <id>\n  qv e\n")
    assert usage_facts(text) == ({"a", "service", "e"}, {"b", "c", "d"}, {"--name"})


def man_sections(env=None):
    """The manual page as mandoc renders it: {section title: its lines}."""
    r = run("mandoc", "-T", "ascii", "-O", "width=200", str(MAN), env=env)
    assert r.returncode == 0, r.stderr
    sections, current = {}, None
    plain = re.sub(".\b", "", r.stdout)  # no bold or underline
    for line in plain.splitlines():
        if re.fullmatch(r"[A-Z][A-Z ]+", line):
            current = sections.setdefault(line, [])
        elif current is not None and line.strip():
            current.append(line.strip())
    return sections


def test_manual_page_passes_mandoc_and_groff():
    # mandoc's own checks, style included. Where the machine's index of
    # manual pages is missing or old, mandoc says so; that is no fault of
    # this page.
    r = run("mandoc", "-T", "lint", str(MAN))
    machine = [line for line in r.stderr.splitlines()
               if not line.startswith("mandoc: outdated mandoc.db lacks ")]
    assert (r.returncode, r.stdout, machine) == (0, "", [])
    # groff's warnings, as lintian asks for them.
    r = run("man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", str(MAN),
            env={"PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8", "MANROFFSEQ": "", "MANWIDTH": "80"})
    assert (r.returncode, r.stderr) == (0, "")


def test_manual_page_and_readme_follow_the_usage_text(usage):
    commands, subs, flags = usage_facts(usage)
    sections = man_sections()
    synopsis = [line.split() for line in sections["SYNOPSIS"]]
    assert all(words[0] == "qv" for words in synopsis)
    # Every command of the usage text, and help, which prints it.
    assert {words[1] for words in synopsis} == commands | {"help"}
    assert {words[2] for words in synopsis if words[1] == "service"} == subs
    assert flags <= set(re.findall(r"--[a-z]+", " ".join(sections["SYNOPSIS"])))
    for section in ["NAME", "DESCRIPTION", "ENVIRONMENT", "FILES", "EXIT STATUS", "EXAMPLES"]:
        assert sections[section], section
    assert sections["NAME"] == ["qv - " + usage.splitlines()[0].split(" \u2014 ")[1]]

    readme = (ROOT / "README.md").read_text()
    # The environment of the README's table, each described in the manual page.
    table = readme.split("## Files and environment")[1].split("\n## ")[0]
    variables = set(re.findall(r"^\| `(QV_[A-Z]+)` \|", table, re.M))
    assert variables == {"QV_HOME", "QV_HOST", "QV_TOKEN", "QV_FRPC"}
    assert variables <= set(sections["ENVIRONMENT"])


# What each document says of the command line: {command: (flags, aliases)},
# a command being its words ("service install"), an alias the word or flag
# that stands for its last word.
def command_words(form):
    words = []
    for word in form.split()[1:]:
        if not re.fullmatch(r"[a-z]+", word) or (words and words[0] != "service"):
            break
        words.append(word)
    return " ".join(words)


def readme_commands(text):
    """The README's table of commands."""
    section = text.split("\n## Commands\n")[1].split("\n## ")[0]
    found = {}
    for row in re.findall(r"^\| (`qv .*?) (?<!\\)\| ", section, re.M):
        spans = re.findall(r"`([^`]+)`", row)
        form = spans[0].replace("\\|", "|")
        found[command_words(form)] = (frozenset(re.findall(r"--[a-z][a-z-]*", form)),
                                      frozenset(spans[1:]))
    return found


def man_commands(source):
    """The manual page's list of commands: the top-level items of DESCRIPTION,
    read from the mdoc source (`.It Cm service uninstall Ar id , Cm remove Ar id`)."""
    description = source.split("\n.Sh DESCRIPTION\n")[1].split("\n.Sh ")[0]
    found = {}
    for line in re.findall(r"^\.It Cm (.*)$", description, re.M):
        first, *others = [part.split() for part in line.split(" , ")]
        words = []
        for word in first:
            if not re.fullmatch(r"[a-z]+", word):
                break
            words.append(word)
        # `Fl |` is the bare `-` of `login -` (the token from standard input).
        flags = {"-" + first[i + 1] for i, w in enumerate(first)
                 if w == "Fl" and first[i + 1] != "|"}
        aliases = {("-" + o[1]) if o[0] == "Fl" else o[1] for o in others}
        found[" ".join(words)] = (frozenset(flags), frozenset(aliases))
    return found


def program_commands(usage, tmp_path):
    """What qv itself says: the commands of its usage text and help, the
    flags that each command's -h lists, and the aliases it answers to as it
    answers to the command. `status` and `service list` ignore their
    arguments (status would ask the service), so they are not asked for -h."""
    qv = str(ROOT / "build" / "linux" / "qv")
    empty = tmp_path / "bin"
    empty.mkdir()
    env = {"PATH": str(empty), "HOME": str(tmp_path), "QV_HOME": str(tmp_path / "home"),
           "QV_HOST": "http://127.0.0.1:9", "LANG": "C.UTF-8"}

    def said(words):
        r = run(qv, *words, env=env)
        return r.returncode, r.stdout, r.stderr

    commands, subs, _ = usage_facts(usage)
    names = sorted((commands - {"service"}) | {"help"}) + ["service " + s for s in sorted(subs)]
    found = {}
    for name in names:
        flags = set()
        if name not in ("status", "service list"):
            status, out, err = said(name.split() + ["-h"])
            if err.startswith("Usage of "):
                assert (status, out) == (0, "")
                flags = {"--" + f for f in re.findall(r"^  -([a-z][a-z-]*)(?: |$)", err, re.M)}
        found[name] = (frozenset(flags), set())
    return found, said


def test_readme_stays_short():
    # The README is for users; the rest lives in docs/.
    assert len((ROOT / "README.md").read_bytes()) <= 10 * 1024
    for doc in ["ARCHITECTURE.md", "DEVELOPING.md"]:
        assert "docs/" + doc in (ROOT / "README.md").read_text() and (ROOT / "docs" / doc).exists()


def test_files_the_docs_name_exist():
    # Every file of the tree that docs/ names in `...`, from the top or from
    # src/ (`tunnel/prepare.cpp`), with * for either system's file.
    for doc in ["ARCHITECTURE.md", "DEVELOPING.md"]:
        text = (ROOT / "docs" / doc).read_text()
        spans = set(re.findall(r"`([\w./*-]+/[\w.*-]+)`", text))
        paths = {p for p in spans if re.search(r"\.(cpp|h|py|cmake|txt|md|map)$", p)
                 or p.startswith(("scripts/", "tools/", "tests/", "bench/", "fuzz/", "cmake/"))}
        assert len(paths) > 20, doc
        for path in paths:
            where = [ROOT, ROOT / "src"]
            if path.startswith("build/"):
                continue
            assert any(list(base.glob(path.split(" ")[0])) for base in where), (doc, path)


def test_readme_manual_page_and_qv_name_the_same_commands(usage, tmp_path):
    readme = readme_commands((ROOT / "README.md").read_text())
    man = man_commands(MAN.read_text())
    program, said = program_commands(usage, tmp_path)
    assert readme == man
    assert {c: flags for c, (flags, _) in readme.items()} == \
        {c: frozenset(flags) for c, (flags, _) in program.items()}
    # Each alias does what its command does, which an unknown word does not.
    for command, (_, aliases) in readme.items():
        words = command.split()
        unknown = said(words[:-1] + ["nosuchword"])
        for alias in aliases:
            assert said(words[:-1] + [alias]) == said(words) != unknown, (command, alias)
    assert {a for _, aliases in readme.values() for a in aliases} == {
        "ls", "remove", "-v", "--version", "-h", "--help"}


def test_readers_of_the_command_lists():
    # The readers themselves, on a text of each document's shape.
    readme = ("# qv\n\n## Commands\n\n| command | what |\n|---|---|\n"
              "| `qv a [--x U] <t>` | do |\n"
              "| `qv service b <p\\|h:p> [--y N]` (also `c`) | more |\n"
              "| `qv d` (also `-d`, `--dd`) | x \\| y |\n| `qv e id` | e |\n\n## Next\n"
              "| `qv f` | not a command |\n")
    assert readme_commands(readme) == {
        "a": ({"--x"}, set()), "service b": ({"--y"}, {"c"}), "d": (set(), {"-d", "--dd"}),
        "e": (set(), set())}
    man = ("\n.Sh DESCRIPTION\n.Bl -tag\n.It Cm a Oo Fl -x Ar u Oc Ar t\nText.\n"
           ".It Fl -x Ar u\n.It Cm service b Ar id , Cm c Ar id\n.It Cm d , Fl d , Fl -dd\n"
           ".El\n.Sh NEXT\n.It Cm f\n")
    assert man_commands(man) == {
        "a": ({"--x"}, set()), "service b": (set(), {"c"}), "d": (set(), {"-d", "--dd"})}


UNITS = ["qv-3000.service", "qv-myapp.service", "qv-127-0-0-2-80.service", "other.service",
         "qv-$(touch pwned).service", "qv-x y.service", "qv-notaunit.timer"]
IDS = ["127-0-0-2-80", "3000", "myapp"]


@pytest.fixture
def units(tmp_path):
    """A config folder with systemd user units: qv's, another program's, odd names."""
    folder = tmp_path / "config" / "systemd" / "user"
    folder.mkdir(parents=True)
    for name in UNITS:
        (folder / name).write_text("[Unit]\n")
    return tmp_path / "config"


BASH = r"""
source "$1"
shift
[ "$(complete -p qv)" = "complete -F _qv qv" ] || exit 3
COMP_CWORD=$1
shift
COMP_WORDS=("$@")
COMP_LINE="${COMP_WORDS[*]}"
COMP_POINT=${#COMP_LINE}
$QV_SHOPT
_qv qv "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
printf '%s\n' "${COMPREPLY[@]}"
"""


def bash_complete(line, env, cwd):
    """The words bash's completion of qv offers for `line` (the cursor at its end)."""
    words = line.split(" ")
    r = run("bash", "--norc", "--noprofile", "-c", BASH, "bash",
            str(COMPLETIONS / "qv.bash"), str(len(words) - 1), *words, env=env, cwd=cwd)
    assert r.returncode == 0 and r.stderr == "", r.stderr
    return sorted(w for w in r.stdout.split("\n") if w)


def fish_complete(line, env, cwd):
    """The words fish's completion of qv offers for `line`."""
    script = "source %s; complete -C %s" % (COMPLETIONS / "qv.fish", shell_quote(line))
    r = run("fish", "--no-config", "-c", script, env=env, cwd=cwd)
    assert r.returncode == 0 and r.stderr == "", r.stderr
    return sorted(w.split("\t")[0] for w in r.stdout.split("\n") if w)


# Types each line and a tab into an interactive zsh whose compinit finds _qv,
# and writes what the completion adds to $HOME/matches, each line's ended by
# <END>. Nothing is typed before zsh shows its prompt (<P>), since it may
# drop what is typed ahead of it.
ZSH = r"""
zmodload zsh/zpty
zpty z zsh -f -i
zpty -w z "PS1='<''P>'; RPS1=''; fpath=(${(q)1} \$fpath)"
zpty -w z 'autoload -Uz compinit && compinit -u -D'
zpty -w z 'compadd() { local -a m; builtin compadd -O m "$@"; builtin compadd "$@";
  (( $#m )) && print -rl -- $m >&2; return 0 }'
zpty -w z 'zstyle ":completion:*" list-prompt ""; zstyle ":completion:*" menu no'
zpty -w z 'exec 2>$HOME/matches; print -r -- "<""READY>"'
zpty -r z out '*<READY>*'
zpty -r z out '*<P>'
shift
for line in "$@"; do
  zpty -n -w z "$line"$'\t'
  zpty -w z $'\C-u print -r -- "<END>" >&2; print -r -- "<""NEXT>"'
  zpty -r z out '*<NEXT>*'
  zpty -r z out '*<P>'
done
zpty -d z
"""


def zsh_complete(lines, env, home):
    """What zsh's completion of qv offers for each line."""
    r = run("zsh", "-f", "-c", ZSH, "zsh", str(COMPLETIONS), *lines, env=dict(env, HOME=str(home)),
            cwd=home)
    assert r.returncode == 0 and r.stderr == "", r.stderr
    found = (home / "matches").read_text().split("<END>\n")
    assert found[-1] == "" and len(found) == len(lines) + 1
    return [sorted(set(w for w in text.split("\n") if w)) for text in found[:-1]]


def shell_quote(text):
    return "'" + text.replace("\\", "\\\\").replace("'", "\\'") + "'"


# (line, what bash and fish offer)
CASES = [
    ("qv serv", ["service"]),
    ("qv s", ["service", "status"]),
    ("qv service ", ["install", "list", "logs", "status", "uninstall"]),
    ("qv service u", ["uninstall"]),
    ("qv service status ", IDS),
    ("qv service logs m", ["myapp"]),
    ("qv service uninstall 1", ["127-0-0-2-80"]),
    ("qv service remove ", IDS),
    ("qv service status 3000 ", []),
    ("qv service list ", []),
    ("qv http --", ["--inspect", "--inspect-addr", "--name"]),
    ("qv http 3000 --na", ["--name"]),
    ("qv http 3000 --name ", []),
    ("qv service install 8080 --", ["--name"]),
    ("qv login --h", ["--host"]),
    ("qv status ", []),
]


@pytest.mark.parametrize("line,offered", CASES + [
    ("qv ", ["doctor", "help", "http", "login", "service", "status", "version"]),
    ("qv -", ["--help", "--version", "-h", "-v"]),
    ("qv service logs qv-", ["qv-" + i for i in IDS]),
    ("qv http ", []),  # a port: nothing to offer
    ("qv http 3000 ", ["--inspect", "--inspect-addr", "--name"]),
    ("qv login tok --", []),  # the flag comes before the token
])
def test_bash_completion(units, tmp_path, line, offered):
    env = {"PATH": "/usr/bin:/bin", "HOME": str(tmp_path), "XDG_CONFIG_HOME": str(units)}
    assert bash_complete(line, env, tmp_path) == offered
    assert not (tmp_path / "pwned").exists()


def test_bash_completion_of_ids_where_qv_puts_units(tmp_path):
    home = tmp_path / "home"
    env = {"PATH": "/usr/bin:/bin", "HOME": str(home)}
    assert bash_complete("qv service status ", env, tmp_path) == []  # no folder at all
    folder = home / ".config" / "systemd" / "user"
    folder.mkdir(parents=True)
    for name in UNITS:
        (folder / name).write_text("[Unit]\n")
    # Without XDG_CONFIG_HOME (or with it empty), ~/.config, as qv.
    assert bash_complete("qv service status ", env, tmp_path) == IDS
    assert bash_complete("qv service status ", dict(env, XDG_CONFIG_HOME=""), tmp_path) == IDS
    assert bash_complete("qv service status ", dict(env, XDG_CONFIG_HOME=str(tmp_path)),
                         tmp_path) == []
    # The user's own glob settings change nothing.
    for shopt in ["shopt -s failglob", "shopt -s nullglob", "set -f"]:
        assert bash_complete("qv service status ", dict(env, QV_SHOPT=shopt), tmp_path) == IDS


@pytest.mark.parametrize("line,offered", CASES + [
    ("qv ", ["doctor", "help", "http", "login", "service", "status", "version"]),
])
def test_fish_completion(units, tmp_path, line, offered):
    env = {"PATH": "/usr/bin:/bin", "HOME": str(tmp_path), "XDG_CONFIG_HOME": str(units)}
    assert fish_complete(line, env, tmp_path) == offered
    assert not (tmp_path / "pwned").exists()


def test_zsh_completion(units, tmp_path):
    cases = CASES + [
        ("qv ", ["doctor", "help", "http", "login", "service", "status", "version"]),
        ("qv login tok --", []),  # the flag comes before the token
    ]
    env = {"PATH": "/usr/bin:/bin", "XDG_CONFIG_HOME": str(units)}
    offered = zsh_complete([line for line, _ in cases], env, tmp_path)
    assert dict(zip([line for line, _ in cases], offered)) == dict(cases)
    assert not (tmp_path / "pwned").exists()


def test_completions_offer_the_usage_texts_commands(usage, units, tmp_path):
    commands, subs, _ = usage_facts(usage)
    words = sorted(commands | {"help"})
    env = {"PATH": "/usr/bin:/bin", "HOME": str(tmp_path), "XDG_CONFIG_HOME": str(units)}
    for complete in (bash_complete, fish_complete):
        assert complete("qv ", env, tmp_path) == words
        assert complete("qv service ", env, tmp_path) == sorted(subs)
    # zsh's and PowerShell's lists, as their files write them.
    zsh = (COMPLETIONS / "_qv").read_text()
    lists = re.findall(r"^  (\w+)=\(\n(.*?)\n  \)", zsh, re.M | re.S)
    found = {name: sorted(re.findall(r"'(\w+):", body)) for name, body in lists}
    assert found == {"commands": words, "subcommands": sorted(subs)}
    ps1 = (COMPLETIONS / "qv-completion.ps1").read_text()
    lists = [sorted(re.findall(r"'(\w+)'", m))
             for m in re.findall(r"\$candidates = ('\w+'(?:, '\w+')+)$", ps1, re.M)]
    assert lists == [words, sorted(subs)]
