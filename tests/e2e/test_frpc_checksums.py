"""The built-in digest table, made from frp's release checksum file when
the program is built (cmake/checksums.cmake)."""

import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
A, B = "a" * 64, "0123456789abcdef" * 4


def table(tmp_path, text):
    """(the generated table's entries, or None, and cmake's error output)."""
    (tmp_path / "in.txt").write_text(text)
    out = tmp_path / "out.cpp"
    r = subprocess.run(["cmake", f"-DIN={tmp_path / 'in.txt'}", f"-DOUT={out}", "-DFRP_VERSION=0.71.1",
                        "-P", str(ROOT / "cmake" / "checksums.cmake")],
                       capture_output=True, text=True, timeout=60)
    if r.returncode != 0:
        return None, r.stderr
    lines = [l.strip() for l in out.read_text().splitlines() if l.strip().startswith('{"')]
    return lines, r.stderr


def test_release_format(tmp_path):
    text = (f"{A}  frp_0.71.1_darwin_arm64.tar.gz\n"
            f"{B}  frp_0.71.1_windows_amd64.zip\r\n"
            "\n# a comment\n"
            f"{A}  frp_sha256_checksums.txt\n")
    assert table(tmp_path, text) == ([f'{{"darwin_arm64", "{A}"}},', f'{{"windows_amd64", "{B}"}},'], "")
    assert table(tmp_path, "") == ([], "")


@pytest.mark.parametrize("text,error", [
    (f"{A.upper()}  frp_0.71.1_linux_amd64.tar.gz\n", "not a SHA-256 digest"),
    (f"{A}0  frp_0.71.1_linux_amd64.tar.gz\n", "not a SHA-256 digest"),
    (f"{A}  frp_0.61.0_linux_amd64.tar.gz\n", "is not from frp 0.71.1"),
    (f"{A}  frp_0.71.1_linux_amd64.tar.gz\n{B}  frp_0.71.1_linux_amd64.zip\n", "linux_amd64 is given twice"),
    ("linux_amd64 = something\n", "not a checksum line"),
])
def test_mistakes_stop_the_build(tmp_path, text, error):
    lines, err = table(tmp_path, text)
    assert lines is None and error in " ".join(err.split())
