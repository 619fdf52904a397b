"""What a release is made of, checked on the builds the other tests use:
qv.exe small, without symbols or link time, with its version resource and
manifest; `qv version` saying the version the build carries; the packages
CPack makes from the builds (cmake/packaging.cmake), the same bytes twice,
with what each platform expects in them, the .deb checked by lintian; and
the manifests of Scoop and winget for the zip. scripts/release makes the
same from clean Release builds."""

import gzip
import hashlib
import json
import os
import re
import shutil
import struct
import subprocess
import tarfile
import zipfile
from pathlib import Path
from xml.etree import ElementTree

import pytest
import yaml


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
    # About 1.8 MiB of qv and its libraries, and 0.9 MiB of the inspector's
    # Asio and Beast.
    assert len(data) <= 3 * 1024 * 1024
    assert run(str(ROOT / "scripts" / "check-imports"), str(exe)).returncode == 0
    assert run("x86_64-w64-mingw32-nm", str(exe)).stdout == ""  # no symbols
    pe = Pe(data)
    assert pe.timestamp == 0

    listing = run("x86_64-w64-mingw32-objdump", "-p", str(exe)).stdout
    # Nothing that brings USER32 into every start: the command line is split
    # by qv itself and WinHTTP is loaded on the first request.
    imports = {m.lower() for m in re.findall(r"DLL Name: (\S+)", listing)}
    assert "kernel32.dll" in imports
    assert imports.isdisjoint({"user32.dll", "shell32.dll", "winhttp.dll"}), imports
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


def test_check_imports_refuses_what_loads_user32():
    # The Windows unit tests import SHELL32 (they compare with its parser).
    r = run(str(ROOT / "scripts" / "check-imports"), str(BUILD / "windows" / "qv_win32_tests.exe"))
    assert r.returncode == 1
    assert "imports shell32.dll, which qv.exe must not load at start" in r.stderr


def test_qv_version_is_the_build_version(qv):
    version = build_version(qv.build.name)
    r = qv.run("version")
    assert (r.returncode, r.stdout.decode()) == (0, "qv %s (frpc 0.71.1)\n" % version)


def cpack(build, out, generators, epoch):
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(epoch))
    r = run("cpack", "-G", generators, "-B", str(out), cwd=BUILD / build, env=env)
    assert r.returncode == 0, r.stdout + r.stderr
    return {p.name: p.read_bytes() for p in out.iterdir() if p.is_file()}


EPOCH = 1700000000


class Packages:
    """The packages CPack makes from the builds, twice, with one time stamp."""

    def __init__(self, tmp):
        self.version = build_version("linux")
        self.deb = tmp / "1" / "linux" / ("qv_%s_amd64.deb" % self.version)
        self.tgz = tmp / "1" / "linux" / ("qv-%s-linux-amd64.tar.gz" % self.version)
        self.zip = tmp / "1" / "windows" / ("qv-%s-windows-amd64.zip" % build_version("windows"))
        self.made = {}
        for n in (1, 2):
            self.made[n] = cpack("linux", tmp / str(n) / "linux", "DEB;TGZ", EPOCH)
            self.made[n].update(cpack("windows", tmp / str(n) / "windows", "ZIP", EPOCH))


@pytest.fixture(scope="module")
def packages(tmp_path_factory):
    return Packages(tmp_path_factory.mktemp("packages"))


def gunzip(data):
    """The text of a gzip file made with gzip -9n: no name, no time."""
    flags, mtime = struct.unpack_from("<BI", data, 3)
    assert (flags, mtime) == (0, 0)
    return gzip.decompress(data)


COMPLETIONS = ROOT / "packaging" / "completions"


@pytest.mark.timeout(600)
def test_packages_are_the_same_bytes_each_time(packages):
    made = packages.made
    assert sorted(made[1]) == sorted(p.name for p in (packages.deb, packages.tgz, packages.zip))
    assert made[1] == made[2]


@pytest.mark.timeout(600)
def test_deb(packages, tmp_path):
    d = str(packages.deb)
    fields = {k: run("dpkg-deb", "-f", d, k).stdout.strip()
              for k in ["Package", "Version", "Architecture", "Depends", "Description"]}
    assert fields["Package"] == "qv" and fields["Version"] == packages.version
    assert fields["Architecture"] == "amd64"
    depends = [x.split()[0] for x in fields["Depends"].split(", ")]
    assert "libcurl4" in depends and "libc6" in depends and "libssl3" in depends
    assert all(len(line) <= 80 for line in fields["Description"].splitlines())
    listing = run("dpkg-deb", "-c", d).stdout.splitlines()
    files = {line.split()[-1]: line.split()[:2] for line in listing if line[0] != "d"}
    expected = {
        "./usr/bin/qv": ROOT / "build" / "linux" / "qv",
        "./usr/share/doc/qv/README.md": ROOT / "README.md",
        "./usr/share/doc/qv/copyright": ROOT / "packaging" / "debian" / "copyright",
        "./usr/share/doc/qv/changelog.gz": ROOT / "CHANGELOG.md",
        "./usr/share/man/man1/qv.1.gz": ROOT / "packaging" / "man" / "qv.1",
        "./usr/share/bash-completion/completions/qv": COMPLETIONS / "qv.bash",
        "./usr/share/zsh/vendor-completions/_qv": COMPLETIONS / "_qv",
        "./usr/share/fish/vendor_completions.d/qv.fish": COMPLETIONS / "qv.fish",
        "./usr/share/lintian/overrides/qv": ROOT / "packaging" / "debian" / "lintian-overrides",
    }
    assert sorted(files) == sorted(expected)
    assert files.pop("./usr/bin/qv") == ["-rwxr-xr-x", "root/root"]
    assert set(map(tuple, files.values())) == {("-rw-r--r--", "root/root")}
    assert all(line.split()[:2] == ["drwxr-xr-x", "root/root"]
               for line in listing if line[0] == "d")

    tree = tmp_path / "root"
    assert run("dpkg-deb", "-x", d, str(tree)).returncode == 0
    for name, source in expected.items():
        data = (tree / name).read_bytes()
        assert (gunzip(data) if name.endswith(".gz") else data) == source.read_bytes(), name
    # The copyright file in Debian's machine-readable form, the licence by
    # reference to the system's copy.
    copyright = (tree / "usr/share/doc/qv/copyright").read_text()
    assert copyright.startswith(
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")
    assert "\nFiles: *\n" in copyright and "\nLicense: Apache-2.0\n" in copyright
    assert '"/usr/share/common-licenses/Apache-2.0"' in copyright
    # nlohmann/json is compiled in: its stanza, and its licence in full.
    assert "\nFiles: nlohmann/json.hpp\n" in copyright and "\nLicense: Expat\n Permission" in copyright

    # man qv, with the package's pages where man looks.
    r = run("man", "qv", env={"PATH": "/usr/bin:/bin", "MANPATH": str(tree / "usr/share/man"),
                               "MANPAGER": "cat", "MANWIDTH": "80", "LC_ALL": "C.UTF-8"})
    assert r.returncode == 0 and r.stderr == ""
    assert re.search(r"^NAME\n +qv . public HTTPS URLs", re.sub(".\b", "", r.stdout), re.M)


@pytest.mark.timeout(600)
def test_lintian_finds_nothing_in_the_deb(packages):
    # These builds keep their symbols (RelWithDebInfo); scripts/release
    # checks its own .deb, whose qv has none, with nothing left out.
    r = run("lintian", "--fail-on", "error,warning", "--suppress-tags",
            "unstripped-binary-or-object", str(packages.deb))
    found = [line for line in r.stdout.splitlines() if re.match(r"[EW]: ", line)]
    assert (r.returncode, found) == (0, [])
    # The one override is used.
    r = run("lintian", "--show-overrides", "--suppress-tags", "unstripped-binary-or-object",
            str(packages.deb))
    assert [line for line in r.stdout.splitlines() if line.startswith("O: ")] == [
        "O: qv: syntax-error-in-debian-changelog \"not a Debian changelog\" "
        "[usr/share/doc/qv/changelog.gz:1]"]


@pytest.mark.timeout(600)
def test_tarball(packages):
    top = "qv-%s-linux-amd64/" % packages.version
    expected = {
        "qv": ROOT / "build" / "linux" / "qv",
        "README.md": ROOT / "README.md",
        "LICENSE": ROOT / "LICENSE",
        "THIRD-PARTY-NOTICES.txt": BUILD / "linux" / "THIRD-PARTY-NOTICES.txt",
        "CHANGELOG.md": ROOT / "CHANGELOG.md",
        "qv.1": ROOT / "packaging" / "man" / "qv.1",
        "completions/qv.bash": COMPLETIONS / "qv.bash",
        "completions/_qv": COMPLETIONS / "_qv",
        "completions/qv.fish": COMPLETIONS / "qv.fish",
    }
    with tarfile.open(packages.tgz) as t:
        members = {m.name: m for m in t.getmembers() if m.isfile()}
        assert sorted(members) == sorted(top + name for name in expected)
        for name, source in expected.items():
            assert t.extractfile(top + name).read() == source.read_bytes(), name
            assert members[top + name].mode & 0o777 == (0o755 if name == "qv" else 0o644)
        assert {m.mtime for m in t.getmembers()} == {EPOCH}


@pytest.mark.timeout(600)
def test_zip(packages):
    expected = {
        "qv.exe": ROOT / "build" / "windows" / "qv.exe",
        "README.md": ROOT / "README.md",
        "LICENSE": ROOT / "LICENSE",
        "THIRD-PARTY-NOTICES.txt": BUILD / "windows" / "THIRD-PARTY-NOTICES.txt",
        "CHANGELOG.md": ROOT / "CHANGELOG.md",
        "qv-completion.ps1": COMPLETIONS / "qv-completion.ps1",
    }
    with zipfile.ZipFile(packages.zip) as z:
        assert sorted(z.namelist()) == sorted(expected)  # all at the top
        for name, source in expected.items():
            assert z.read(name) == source.read_bytes(), name
    assert (ROOT / "LICENSE").read_text().startswith(
        "\n                                 Apache License\n"
        "                           Version 2.0, January 2004\n")


@pytest.mark.timeout(600)
def test_manifests_of_windows_package_managers(packages, wine, tmp_path):
    shutil.copy(packages.zip, tmp_path)
    zip_path = tmp_path / packages.zip.name
    data = zip_path.read_bytes()
    r = run(str(ROOT / "scripts" / "package-manifests"), "--base-url",
            "https://downloads.example/qv/v1/", str(zip_path))
    assert (r.returncode, r.stderr) == (0, "")
    said = subprocess.run([wine.exe, str(BUILD / "windows" / "qv.exe"), "version"], env=wine.env,
                          capture_output=True, text=True, timeout=120).stdout
    version = re.fullmatch(r"qv (\S+) \(frpc 0\.71\.1\)\n", said).group(1)
    url = "https://downloads.example/qv/v1/" + zip_path.name

    scoop = json.loads((tmp_path / "qv.json").read_text())
    assert scoop == {"version": version, "url": url, "hash": hashlib.sha256(data).hexdigest(),
                     "bin": "qv.exe", "license": "Apache-2.0", "homepage": "https://quorvelane.com",
                     "description": scoop["description"]}
    assert scoop["description"]

    def winget(kind):
        name = "Quorvelane.qv" + kind + ".yaml"
        doc = yaml.safe_load((tmp_path / name).read_text())
        assert doc.pop("PackageIdentifier") == "Quorvelane.qv"
        assert doc.pop("PackageVersion") == version
        assert doc.pop("ManifestVersion") == "1.6.0"
        return doc

    assert winget("") == {"DefaultLocale": "en-US", "ManifestType": "version"}
    assert winget(".installer") == {
        "InstallerType": "zip", "NestedInstallerType": "portable",
        "NestedInstallerFiles": [{"RelativeFilePath": "qv.exe", "PortableCommandAlias": "qv"}],
        "MinimumOSVersion": "10.0.0.0",
        "Installers": [{"Architecture": "x64", "InstallerUrl": url,
                        "InstallerSha256": hashlib.sha256(data).hexdigest().upper()}],
        "ManifestType": "installer"}
    locale = winget(".locale.en-US")
    required = ["PackageLocale", "Publisher", "PackageName", "License", "ShortDescription"]
    assert all(isinstance(locale[k], str) and locale[k] for k in required)
    assert (locale["PackageLocale"], locale["License"], locale["ManifestType"]) == (
        "en-US", "Apache-2.0", "defaultLocale")
    # The nested qv.exe is in the zip, at its top.
    with zipfile.ZipFile(zip_path) as z:
        assert "qv.exe" in z.namelist()

    # A base URL that is not https, or that would need escaping, writes nothing.
    (tmp_path / "qv.json").unlink()
    for bad in ["http://downloads.example", 'https://x"y', "https://x y", "https://x\n"]:
        r = run(str(ROOT / "scripts" / "package-manifests"), "--base-url", bad, str(zip_path))
        assert r.returncode == 1 and "package-manifests: " in r.stderr
        assert not (tmp_path / "qv.json").exists()
