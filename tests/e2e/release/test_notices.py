"""THIRD-PARTY-NOTICES.txt (cmake/notices.cmake): every file the linker put
into qv.exe that is not qv's own, by the link map, comes from a Debian package
whose notice is in the file, with the package's copyright file as Debian ships
it; the Linux build names what it compiles in. The zip and the tarball carry
the file (test_release_builds.py)."""

import re
import subprocess
from pathlib import Path

ROOT = Path(__file__).resolve().parents[3]
BUILD = ROOT / "build"


def sections(text):
    """{Debian package: (the heading line, the section's text)}; packages
    that share a copyright file share a section."""
    rule = "=" * 80
    parts = text.split("\n" + rule + "\n")
    found = {}
    for head, body in zip(parts[1::2], parts[2::2]):
        lines = head.splitlines()
        packages = re.fullmatch(r"Debian packages: (.*)", lines[1]).group(1).split(", ")
        for package in packages:
            found[package.split(" ")[0]] = (lines[0], body)
    return found


def linked_files(map_text):
    """The files the link map shows code taken from: the archives whose
    members were pulled in, and the objects loaded whole."""
    files = set(re.findall(r"^(/\S+?\.a)\(", map_text, re.M))
    files |= set(re.findall(r"^LOAD (/\S+\.o)$", map_text, re.M))
    return files


def owner(path):
    r = subprocess.run(["dpkg-query", "-S", str(Path(path).resolve())], capture_output=True,
                       text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    return r.stdout.split(":")[0]


def test_the_reader_of_the_link_map():
    text = ("Archive member included to satisfy reference by file (symbol)\n\n"
            "/usr/lib/x/libz.a(inflate.o)\n                              qv.o (inflate)\n"
            "LOAD /usr/lib/x/crt2.o\nLOAD /usr/lib/x/libkernel32.a\n"
            "LOAD CMakeFiles/qv.dir/src/main.cpp.obj\n")
    assert linked_files(text) == {"/usr/lib/x/libz.a", "/usr/lib/x/crt2.o"}


def test_windows_notices_cover_the_link_map():
    text = (BUILD / "windows" / "THIRD-PARTY-NOTICES.txt").read_text()
    found = sections(text)
    files = linked_files((BUILD / "windows" / "qv.exe.map").read_text())
    # The map reads right: it holds zlib, the C++ library and the start-up code.
    assert any(f.endswith("/libz.a") for f in files), files
    assert any(f.endswith("/libstdc++.a") for f in files), files
    assert any(f.endswith("/crt2.o") for f in files), files
    packages = {owner(f) for f in files}
    assert packages <= set(found), packages - set(found)
    for package, (heading, body) in found.items():
        copyright = Path("/usr/share/doc") / package / "copyright"
        assert body.strip() == copyright.read_text().strip(), package
    # Each copyright file once: GCC's two packages share theirs.
    assert text.count("\nLicence: ") == len({p.resolve() for p in
                                             (Path("/usr/share/doc") / k / "copyright" for k in found)})
    headings = " ".join(heading for heading, _ in found.values())
    for component in ["zlib", "MinGW-w64 runtime", "winpthreads", "libstdc++", "libgcc",
                      "nlohmann/json", "Boost (Asio, Beast)"]:
        assert component in headings, component
    # The compiled-in header libraries, whose packages the link map cannot show.
    assert "nlohmann-json3-dev" in found
    assert "libboost1.81-dev" in found


def test_linux_notices_name_what_is_compiled_in():
    found = sections((BUILD / "linux" / "THIRD-PARTY-NOTICES.txt").read_text())
    assert list(found) == ["nlohmann-json3-dev", "libboost1.81-dev"]
    heading, body = found["nlohmann-json3-dev"]
    assert re.fullmatch(r"nlohmann/json \d+\.\d+\.\d+", heading)
    heading, _ = found["libboost1.81-dev"]
    assert re.fullmatch(r"Boost \(Asio, Beast\) \d+\.\d+\.\d+", heading)
    assert "Permission is hereby granted" in body
