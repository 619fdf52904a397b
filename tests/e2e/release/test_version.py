"""The release version from the git history (cmake/version.cmake), walked
through the life of a repository: no tag, tags that are not releases, a
release tag, commits past it, uncommitted changes."""

import os
import subprocess
from pathlib import Path

ROOT = Path(__file__).resolve().parents[3]


def git(repo, *args):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(repo.parent),
           "GIT_CONFIG_NOSYSTEM": "1", "GIT_AUTHOR_NAME": "qv", "GIT_AUTHOR_EMAIL": "qv@example.com",
           "GIT_COMMITTER_NAME": "qv", "GIT_COMMITTER_EMAIL": "qv@example.com"}
    return subprocess.run(["git", "-C", str(repo), *args], env=env, check=True, capture_output=True,
                          text=True, timeout=60).stdout.strip()


def version(repo, base="0.1.0"):
    r = subprocess.run(["cmake", f"-DSOURCE_DIR={repo}", f"-DBASE={base}", "-P",
                        str(ROOT / "cmake" / "version.cmake")],
                       capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    return tuple(r.stdout.split())


def dpkg_valid(v):
    return subprocess.run(["dpkg", "--validate-version", v], capture_output=True, timeout=60).returncode == 0


def test_version_through_a_repository_history(tmp_path):
    repo = tmp_path / "repo"
    repo.mkdir()
    assert version(repo) == ("0.1.0", "0,1,0,0")  # not a git checkout

    git(repo, "init", "-q")
    (repo / "f").write_text("1")
    git(repo, "add", "f")
    git(repo, "commit", "-qm", "one")

    def head():
        return git(repo, "rev-parse", "--short=7", "HEAD")

    def commit(n):
        (repo / "f").write_text(str(n))
        git(repo, "commit", "-qam", str(n))

    seen = []
    steps = [
        # (what happens, the version then, its numbers)
        (lambda: None, lambda: "0.1.0+g" + head(), "0,1,0,0"),
        # Tags that are not vX.Y.Z releases count for nothing.
        (lambda: [git(repo, "tag", t) for t in ["v1.3", "v1.4.0-rc1", "v2.0.0.1", "release-9.9.9",
                                               "v01.2.3", "v70000.0.0", "V3.0.0"]],
         lambda: "0.1.0+g" + head(), "0,1,0,0"),
        (lambda: git(repo, "tag", "-a", "-m", "release", "v1.2.3"), lambda: "1.2.3", "1,2,3,0"),
        (lambda: (repo / "f").write_text("changed"), lambda: "1.2.3+dirty", "1,2,3,0"),
        (lambda: git(repo, "commit", "-qam", "two"), lambda: "1.2.3+1.g" + head(), "1,2,3,0"),
        (lambda: [commit(n) for n in range(3, 12)], lambda: "1.2.3+10.g" + head(), "1,2,3,0"),
        (lambda: (repo / "f").write_text("changed"), lambda: "1.2.3+10.g%s.dirty" % head(), "1,2,3,0"),
        (lambda: (commit(12), git(repo, "tag", "v1.10.0")), lambda: "1.10.0", "1,10,0,0"),
        (lambda: commit(13), lambda: "1.10.0+1.g" + head(), "1,10,0,0"),
    ]
    for n, (change, expected, numbers) in enumerate(steps):
        change()
        got = version(repo)
        assert got == (expected(), numbers), n
        assert dpkg_valid(got[0]), got
        seen.append(got[0])

    # dpkg orders them as they were made (dirty states aside).
    released = [v for v in seen if "dirty" not in v]
    for older, newer in zip(released, released[1:]):
        if older != newer:
            assert subprocess.run(["dpkg", "--compare-versions", older, "lt", newer],
                                  timeout=60).returncode == 0, (older, newer)


def test_base_version_must_be_three_numbers(tmp_path):
    for base in ["1.2", "1.2.3-rc1", "1.2.65536", "x"]:
        r = subprocess.run(["cmake", f"-DSOURCE_DIR={tmp_path}", f"-DBASE={base}", "-P",
                            str(ROOT / "cmake" / "version.cmake")], capture_output=True, text=True,
                           timeout=60)
        assert r.returncode != 0 and "base version must be X.Y.Z" in r.stderr, base
