"""Local files that someone else may have prepared: credential files are
written owner-only whatever was at their name, and a home directory that
another user can change is not used (on Windows: whose access list lets
others change it)."""

import json
import os
import shutil
import stat
import time

import pytest

ME = {"account": {"id": "acct_1", "email": "dev@example.com"}, "plan": {"paid": False},
      "usage": {"tunnels_online": 1, "bandwidth_bytes": 1536},
      "limits": {"tunnels_online": 3, "bandwidth_bytes": -1}}


def lmode(path):
    return os.lstat(path).st_mode


@pytest.mark.parametrize("before", ["0644", "0666", "04755", "link to 04755"])
def test_login_writes_config_owner_only(qv, service, before):
    if qv.build.windows:
        pytest.skip("Windows files have no mode bits to keep")
    service.on("GET", "/api/v1/me", ME)
    qv.home.mkdir()
    config = qv.file("config.json")
    target = qv.tmp / "elsewhere"
    target.write_text("not qv's")
    if before.startswith("link"):
        os.chmod(target, 0o4755)
        config.symlink_to(target)
    else:
        qv.write_config({"host": service.url, "token": "old"})
        os.chmod(config, int(before, 8))
    r = qv.run("login", "--host", service.url, "tok-1")
    assert (r.returncode, r.stderr) == (0, b"")
    assert lmode(config) == stat.S_IFREG | 0o600
    assert qv.config() == {"host": service.url, "token": "tok-1"}
    # A link's target is left as it was.
    assert target.read_text() == "not qv's"
    assert sorted(p.name for p in qv.home.iterdir()) == ["config.json"]


@pytest.mark.parametrize("link", [False, True])
def test_anonymous_key_file_is_owner_only(qv, service, link):
    if qv.build.windows:
        pytest.skip("Windows files have no mode bits to keep")
    service.on("POST", "/api/v1/anonymous",
               {"api_key": "anon-new", "claim_url": "c", "expires_at": int(time.time()) + 3600})
    qv.home.mkdir()
    path = qv.file("anonymous.json")
    target = qv.tmp / "elsewhere"
    target.write_text("{}")
    os.chmod(target, 0o666)
    if link:
        path.symlink_to(target)
    else:
        path.write_text("{}")
        os.chmod(path, 0o666)
    r = qv.probe("anonymous", env={"QV_HOST": service.url})
    assert r.returncode == 0, r.stderr
    assert lmode(path) == stat.S_IFREG | 0o600
    assert json.loads(path.read_text())["api_key"] == "anon-new"
    assert target.read_text() == "{}" and stat.S_IMODE(os.stat(target).st_mode) == 0o666


@pytest.mark.parametrize("mode", [0o777, 0o775, 0o757, 0o1777])
@pytest.mark.parametrize("command", [["status"], ["http", "3000"], ["login", "tok"]])
def test_home_others_can_write_is_not_used(qv, service, mode, command):
    service.on("GET", "/api/v1/me", ME)
    qv.write_config({"host": service.url, "token": "tok"})
    os.chmod(qv.home, mode)
    if qv.build.windows and mode == 0o775:
        pytest.skip("Wine makes no access list entry of a folder's group bits")
    # The stand-in: qv refuses the home before frpc would run; it would end at once.
    env = {"QV_FRPC": qv.build.path(qv.build.exe("fake_frpc")), "FAKE_FRPC": "exit 0"}
    r = qv.run(*command, env=env)
    home = qv.build.path(qv.home)
    assert (r.returncode, r.stdout) == (1, b"")
    if qv.build.windows:
        # Wine gives a folder that has no access list of its own one made
        # from its mode bits: others' write bits become their entries.
        assert r.stderr.decode() == (
            f"qv: the home directory {home} can be changed by other users; fix it in cmd with: "
            f'icacls "{home}" /inheritance:r /grant:r "%USERNAME%:(OI)(CI)F" '
            "*S-1-5-18:(OI)(CI)F *S-1-5-32-544:(OI)(CI)F, or set QV_HOME to a folder of your own\n")
    else:
        assert r.stderr.decode() == (f"qv: the home directory {home} can be changed by other "
                                     f"users; fix it with: chmod go-w {home}\n")
    assert service.requests == []
    assert sorted(p.name for p in qv.home.iterdir()) == ["config.json"]


def test_home_of_another_user_is_not_used(qv, service):
    if qv.build.windows:
        pytest.skip("Windows homes are not checked for their owner")
    if os.geteuid() != 0:
        pytest.skip("giving a directory away needs root")
    service.on("GET", "/api/v1/me", ME)
    qv.write_config({"host": service.url, "token": "tok"})
    os.chown(qv.home, os.geteuid() + 1000, -1)
    r = qv.run("status")
    assert (r.returncode, r.stdout) == (1, b"")
    assert r.stderr.decode() == (f"qv: the home directory {qv.home} is owned by another user; "
                                 "move it away or set QV_HOME to a directory of your own\n")
    assert service.requests == []


def test_home_of_the_user_is_used(qv, service):
    # 0755 (the default umask's) and 0700 are both fine; a missing home is
    # made owner-only.
    service.on("GET", "/api/v1/me", ME)
    for mode in (0o755, 0o700):
        qv.write_config({"host": service.url, "token": "tok"})
        os.chmod(qv.home, mode)
        r = qv.run("status")
        assert (r.returncode, r.stderr) == (0, b""), mode
    qv.home = qv.tmp / "fresh" / "home"
    r = qv.run("login", "tok", env={"QV_HOST": service.url, "QV_HOME": qv.build.path(qv.home)})
    assert r.returncode == 0, r.stderr
    if not qv.build.windows:
        assert stat.S_IMODE(os.stat(qv.home).st_mode) == 0o700


def above_home_refusal(build, shared, home):
    """The refusal of a home below `shared`, which others can change."""
    shared, home = build.path(shared), build.path(home)
    if build.windows:
        fix = (f'fix it in cmd with: icacls "{shared}" /inheritance:r /grant:r '
               '"%USERNAME%:(OI)(CI)F" *S-1-5-18:(OI)(CI)F *S-1-5-32-544:(OI)(CI)F')
    else:
        fix = f"fix it with: chmod go-w {shared} (or chmod +t {shared})"
    return (f"qv: the directory {shared} above the home directory {home} can be changed by other "
            f"users, who could swap the home; {fix}, or set QV_HOME to a directory elsewhere\n")


def test_home_below_a_directory_others_can_change_is_not_used(qv, service):
    # Whoever may rename entries of a directory above the home can swap the
    # home for their own; a sticky one (as /tmp) keeps them from it on Linux.
    # Wine shows others' write bits as an entry that lets everyone modify the
    # folder, sticky or not: Windows has no such bit.
    service.on("GET", "/api/v1/me", ME)
    shared = qv.tmp / "shared"
    qv.home = shared / "home"
    qv.write_config({"host": service.url, "token": "tok"})
    env = {"QV_HOME": qv.build.path(qv.home)}
    for mode in (0o777, 0o1777) if qv.build.windows else (0o777,):
        os.chmod(shared, mode)
        r = qv.run("status", env=env)
        assert (r.returncode, r.stdout) == (1, b"")
        assert r.stderr.decode() == above_home_refusal(qv.build, shared, qv.home)
    assert service.requests == []
    # Deeper down, and before a home is made.
    r = qv.run("login", "tok-2", env={"QV_HOME": qv.build.path(shared / "a" / "home"),
                                      "QV_HOST": service.url})
    assert (r.returncode, r.stdout) == (1, b"")
    assert r.stderr.decode() == above_home_refusal(qv.build, shared, shared / "a" / "home")
    assert sorted(p.name for p in shared.iterdir()) == ["home"]
    if not qv.build.windows:
        os.chmod(shared, 0o1777)
        r = qv.run("status", env=env)
        assert (r.returncode, r.stderr) == (0, b"")
    os.chmod(shared, 0o755)
    r = qv.run("status", env=env)
    assert (r.returncode, r.stderr) == (0, b"")


def test_home_in_a_folder_below_c_that_others_can_modify_is_not_used(qv, service):
    # qv.exe login made its home in such a folder, and qv.exe status took it.
    if not qv.build.windows:
        pytest.skip("a Windows drive")
    service.on("GET", "/api/v1/me", ME)
    name = "dev-%d" % os.getpid()
    dev = os.path.join(qv.build.wine.prefix, "drive_c", name)
    os.mkdir(dev)
    try:
        os.chmod(dev, 0o777)
        home = "C:\\%s\\home" % name
        refusal = (f"qv: the directory C:\\{name} above the home directory {home} can be changed by "
                   f'other users, who could swap the home; fix it in cmd with: icacls "C:\\{name}" '
                   '/inheritance:r /grant:r "%USERNAME%:(OI)(CI)F" *S-1-5-18:(OI)(CI)F '
                   "*S-1-5-32-544:(OI)(CI)F, or set QV_HOME to a directory elsewhere\n")
        env = {"QV_HOME": home, "QV_HOST": service.url}
        for args in (["login", "tok"], ["status"]):
            r = qv.run(*args, env=env)
            assert (r.returncode, r.stdout, r.stderr.decode()) == (1, b"", refusal), args
        assert os.listdir(dev) == [] and service.requests == []
        # The same folder that only its user may change is fine.
        os.chmod(dev, 0o755)
        r = qv.run("login", "tok", env=env)
        assert (r.returncode, r.stderr) == (0, b"")
    finally:
        shutil.rmtree(dev)


def test_home_through_a_link_of_another_user_is_not_used(qv, service):
    # Another user's link in a shared, sticky directory (as /tmp) to the
    # user's home: its owner could point it elsewhere between two uses.
    if qv.build.windows:
        pytest.skip("Wine shows Unix links as plain folders")
    if os.geteuid() != 0:
        pytest.skip("giving a link away needs root")
    service.on("GET", "/api/v1/me", ME)
    qv.write_config({"host": service.url, "token": "tok"})
    shared = qv.tmp / "shared"
    shared.mkdir()
    os.chmod(shared, 0o1777)
    link = shared / "h"
    link.symlink_to(qv.home)
    os.lchown(link, os.geteuid() + 1000, -1)
    r = qv.run("status", env={"QV_HOME": str(link)})
    assert (r.returncode, r.stdout) == (1, b"")
    assert r.stderr.decode() == (
        f"qv: the home directory {link} is reached through the link {link}, which belongs to "
        "another user; set QV_HOME to a directory elsewhere\n")
    assert service.requests == []
    # The user's own link there is followed, and qv works where it leads.
    os.lchown(link, os.geteuid(), -1)
    r = qv.run("login", "tok-2", env={"QV_HOME": str(link / "sub"), "QV_HOST": service.url})
    assert (r.returncode, r.stderr) == (0, b"")
    assert json.loads((qv.home / "sub" / "config.json").read_text())["token"] == "tok-2"
