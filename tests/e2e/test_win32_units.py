"""The unit tests of the Windows pieces of the platform layer (access lists),
run under Wine: qv_win32_tests.exe, built with the Windows build."""

import subprocess

from conftest import WINE, LINUX_BUILD, ROOT

import pytest


@pytest.mark.skipif(bool(LINUX_BUILD), reason="only the Linux build is under test")
def test_win32_unit_tests(wine):
    exe = ROOT / "build" / "windows" / "qv_win32_tests.exe"
    r = subprocess.run([WINE, str(exe), "--gtest_brief=1"], env=wine.env, capture_output=True,
                       timeout=120)
    assert r.returncode == 0, (r.stdout + r.stderr).decode(errors="replace")
    assert b"[  PASSED  ]" in r.stdout
