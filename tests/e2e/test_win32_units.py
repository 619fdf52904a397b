"""The platform layer's unit tests on Windows, run under Wine:
qv_win32_tests.exe, built with the Windows build. It holds the contract
tests that qv_tests runs on Linux too, and the Windows pieces (access lists)."""

import subprocess

import pytest


def test_win32_unit_tests(build):
    if not build.windows:
        pytest.skip("Windows unit tests")
    cmd = build.command(build.exe("qv_win32_tests"), ["--gtest_brief=1"])
    r = subprocess.run(cmd, env=build.env({}), capture_output=True, timeout=120)
    assert r.returncode == 0, (r.stdout + r.stderr).decode(errors="replace")
    assert b"[  PASSED  ]" in r.stdout
