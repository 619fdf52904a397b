"""What a release is made of, checked on the builds the other tests use:
qv.exe small, without symbols or link time, with its version resource and
manifest; `qv version` saying the version the build carries; and the
packages CPack makes from the builds (cmake/packaging.cmake), the same
bytes twice. scripts/release makes the same from clean Release builds."""

import os
import re
import struct
import subprocess
import tarfile
import zipfile
from pathlib import Path
from xml.etree import ElementTree

import pytest

ROOT = Path(__file__).resolve().parents[3]
BUILD = ROOT / "build"
WIN10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"  # Windows 10 and 11


def build_version(name):
    return (BUILD / name / "version.txt").read_text().strip()


def run(*args, **kw):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=120, **kw)


class Pe:
    """The few parts of a PE32+ file the tests look at."""

    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        assert data[pe:pe + 4] == b"PE\0\0"
        nsections, self.timestamp = struct.unpack_from("<HI", data, pe + 6)
        optsize = struct.unpack_from("<H", data, pe + 20)[0]
        opt = pe + 24
        assert struct.unpack_from("<H", data, opt)[0] == 0x20B  # PE32+
        self.rsrc_rva = struct.unpack_from("<I", data, opt + 112 + 2 * 8)[0]
        self.sections = []
        for i in range(nsections):
            s = opt + optsize + 40 * i
            vsize, rva, rawsize, raw = struct.unpack_from("<IIII", data, s + 8)
            self.sections.append((rva, max(vsize, rawsize), raw))

    def at(self, rva):
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError("rva %#x is in no section" % rva)

    def resources(self):
        """{(type, name, language): bytes}, for resources with numeric ids."""
        base = self.at(self.rsrc_rva)
        found = {}

        def walk(offset, path):
            named, ids = struct.unpack_from("<HH", self.data, base + offset + 12)
            for i in range(named + ids):
                ident, target = struct.unpack_from("<II", self.data, base + offset + 16 + 8 * i)
                if target & 0x80000000:
                    walk(target & 0x7FFFFFFF, path + (ident,))
                else:
                    rva, size = struct.unpack_from("<II", self.data, base + target)
                    found[path + (ident,)] = self.data[self.at(rva):self.at(rva) + size]

        walk(0, ())
        return found


def version_info(data):
    """A VS_VERSIONINFO block: (the fixed part's numbers, {string name: value})."""

    def align(p):
        return (p + 3) & ~3

    def block(p):
        length, vlen, text = struct.unpack_from("<HHH", data, p)
        end = p + length
        k = p + 6
        while data[k:k + 2] != b"\0\0":
            k += 2
        key = data[p + 6:k].decode("utf-16-le")
        v = align(k + 2)
        if text:
            value = data[v:v + 2 * vlen].decode("utf-16-le").rstrip("\0")
            v += 2 * vlen
        else:
            value = data[v:v + vlen]
            v += vlen
        children = []
        c = align(v)
        while c < end:
            child, c = block(c)
            children.append(child)
            c = align(c)
        return (key, value, children), end

    (key, fixed, children), _ = block(0)
    assert key == "VS_VERSION_INFO"
    sig, _, fms, fls, pms, pls = struct.unpack_from("<6I", fixed)
    assert sig == 0xFEEF04BD
    numbers = {"file": (fms >> 16, fms & 0xFFFF, fls >> 16, fls & 0xFFFF),
               "product": (pms >> 16, pms & 0xFFFF, pls >> 16, pls & 0xFFFF)}
    strings = {}
    for ckey, _, tables in children:
        if ckey == "StringFileInfo":
            for _, _, entries in tables:
                strings.update({k: v for k, v, _ in entries})
    return numbers, strings


def test_windows_exe_is_small_and_described():
    exe = BUILD / "windows" / "qv.exe"
    data = exe.read_bytes()
    assert len(data) <= 2 * 1024 * 1024
    assert run(str(ROOT / "scripts" / "check-imports"), str(exe)).returncode == 0
    assert run("x86_64-w64-mingw32-nm", str(exe)).stdout == ""  # no symbols
    pe = Pe(data)
    assert pe.timestamp == 0

    listing = run("x86_64-w64-mingw32-objdump", "-p", str(exe)).stdout
    assert "The .rsrc Resource Directory section" in listing
    assert "Entry: ID: 0x000010" in listing and "Entry: ID: 0x000018" in listing

    res = pe.resources()
    assert sorted(k[:2] for k in res) == [(16, 1), (24, 1)]  # the version, the manifest
    version = build_version("windows")
    numbers, strings = version_info(next(v for k, v in res.items() if k[0] == 16))
    m = re.match(r"(\d+)\.(\d+)\.(\d+)", version)
    expected = tuple(int(x) for x in m.groups()) + (0,)
    assert numbers == {"file": expected, "product": expected}
    assert strings == {"FileDescription": strings["FileDescription"], "FileVersion": version,
                       "InternalName": "qv", "OriginalFilename": "qv.exe", "ProductName": "qv",
                       "ProductVersion": version}
    assert strings["FileDescription"].startswith("qv: ") and "\n" not in strings["FileDescription"]

    manifest = ElementTree.fromstring(next(v for k, v in res.items() if k[0] == 24))
    asm1, asm3 = "{urn:schemas-microsoft-com:asm.v1}", "{urn:schemas-microsoft-com:asm.v3}"
    compat = "{urn:schemas-microsoft-com:compatibility.v1}"
    ws = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
    assert manifest.tag == asm1 + "assembly"
    level = manifest.find(f"{asm3}trustInfo/{asm3}security/{asm3}requestedPrivileges/"
                          f"{asm3}requestedExecutionLevel")
    assert (level.get("level"), level.get("uiAccess")) == ("asInvoker", "false")
    assert [e.get("Id") for e in manifest.iter(compat + "supportedOS")] == [WIN10]
    long_paths = manifest.find(f"{asm3}application/{asm3}windowsSettings/{ws}longPathAware")
    assert long_paths.text == "true"


def test_qv_version_is_the_build_version(qv):
    version = build_version(qv.build.name)
    r = qv.run("version")
    assert (r.returncode, r.stdout.decode()) == (0, "qv %s (frpc 0.71.1)\n" % version)


def cpack(build, out, generators, epoch):
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(epoch))
    r = run("cpack", "-G", generators, "-B", str(out), cwd=BUILD / build, env=env)
    assert r.returncode == 0, r.stdout + r.stderr
    return {p.name: p.read_bytes() for p in out.iterdir() if p.is_file()}


@pytest.mark.timeout(600)
def test_packages(tmp_path):
    version = build_version("linux")
    epoch = 1700000000
    made = {}
    for n in (1, 2):
        made[n] = cpack("linux", tmp_path / str(n) / "linux", "DEB;TGZ", epoch)
        made[n].update(cpack("windows", tmp_path / str(n) / "windows", "ZIP", epoch))
    deb, tgz = "qv_%s_amd64.deb" % version, "qv-%s-linux-amd64.tar.gz" % version
    zipname = "qv-%s-windows-amd64.zip" % build_version("windows")
    assert sorted(made[1]) == sorted([deb, tgz, zipname])
    assert made[1] == made[2]  # the same bytes each time

    d = tmp_path / "1" / "linux" / deb
    fields = {k: run("dpkg-deb", "-f", str(d), k).stdout.strip()
              for k in ["Package", "Version", "Architecture", "Depends"]}
    assert fields["Package"] == "qv" and fields["Version"] == version
    assert fields["Architecture"] == "amd64"
    depends = [x.split()[0] for x in fields["Depends"].split(", ")]
    assert "libcurl4" in depends and "libc6" in depends and "libssl3" in depends
    listing = run("dpkg-deb", "-c", str(d)).stdout.splitlines()
    files = {line.split()[-1]: line.split()[:2] for line in listing}
    assert files["./usr/bin/qv"] == ["-rwxr-xr-x", "root/root"]
    assert files["./usr/share/doc/qv/README.md"] == ["-rw-r--r--", "root/root"]
    assert all(name.startswith("./usr/") for name in files)

    with tarfile.open(tmp_path / "1" / "linux" / tgz) as t:
        top = "qv-%s-linux-amd64/" % version
        members = {m.name: m for m in t.getmembers() if m.isfile()}
        assert sorted(members) == [top + "README.md", top + "qv"]
        assert members[top + "qv"].mode & 0o777 == 0o755
        assert {m.mtime for m in t.getmembers()} == {epoch}
        assert t.extractfile(top + "qv").read() == (BUILD / "linux" / "qv").read_bytes()

    with zipfile.ZipFile(tmp_path / "1" / "windows" / zipname) as z:
        assert sorted(z.namelist()) == ["README.md", "qv.exe"]
        assert z.read("qv.exe") == (BUILD / "windows" / "qv.exe").read_bytes()
        assert z.read("README.md") == (ROOT / "README.md").read_bytes()
