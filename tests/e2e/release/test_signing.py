"""A signed qv.exe (scripts/sign-exe, which scripts/release --sign-cert
--sign-key runs before packing): signed with a throw-away code-signing
certificate, it verifies against that certificate's authority and no other,
and still runs under Wine."""

import re
import shutil
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[3]
EXE = ROOT / "build" / "windows" / "qv.exe"


def run(*args, **kw):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=120, **kw)


def ok(*args, **kw):
    r = run(*args, **kw)
    assert r.returncode == 0, r.stdout + r.stderr
    return r


def authority(folder, name):
    """A self-signed certificate authority: (certificate, key)."""
    cert, key = folder / (name + ".pem"), folder / (name + ".key")
    ok("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(key),
       "-out", str(cert), "-days", "2", "-subj", "/CN=" + name,
       "-addext", "basicConstraints=critical,CA:TRUE",
       "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    return cert, key


def code_signer(folder, ca):
    """A code-signing certificate that the authority `ca` issued: (certificate, key)."""
    cert, key, request = folder / "signer.pem", folder / "signer.key", folder / "signer.csr"
    ok("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", str(key), "-out", str(request),
       "-subj", "/CN=qv test signer")
    extensions = folder / "signer.ext"
    extensions.write_text("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                          "extendedKeyUsage=codeSigning\n")
    ok("openssl", "x509", "-req", "-in", str(request), "-CA", str(ca[0]), "-CAkey", str(ca[1]),
       "-set_serial", "2", "-days", "2", "-out", str(cert), "-extfile", str(extensions))
    return cert, key


@pytest.fixture(scope="module")
def signed(tmp_path_factory):
    folder = tmp_path_factory.mktemp("signing")
    ca = authority(folder, "qv test CA")
    signer = code_signer(folder, ca)
    exe = folder / "qv.exe"
    shutil.copy(EXE, exe)
    ok(str(ROOT / "scripts" / "sign-exe"), str(signer[0]), str(signer[1]), str(exe))
    return folder, ca, exe


def test_signed_exe_verifies_against_its_authority_only(signed):
    folder, ca, exe = signed
    assert exe.read_bytes() != EXE.read_bytes()
    r = ok("osslsigncode", "verify", "-CAfile", str(ca[0]), "-in", str(exe))
    assert "Signature verification: ok" in r.stdout
    assert re.search(r"Subject: /CN=qv test signer", r.stdout), r.stdout
    other = authority(folder, "another CA")
    assert run("osslsigncode", "verify", "-CAfile", str(other[0]), "-in", str(exe)).returncode != 0
    # The file as built carries no signature at all.
    assert run("osslsigncode", "verify", "-CAfile", str(ca[0]), "-in", str(EXE)).returncode != 0


@pytest.mark.timeout(300)
def test_signed_exe_runs_under_wine(signed, wine):
    _, _, exe = signed
    said = run(wine.exe, str(exe), "version", env=wine.env).stdout
    assert said == run(wine.exe, str(EXE), "version", env=wine.env).stdout
    assert re.fullmatch(r"qv \S+ \(frpc 0\.71\.1\)\n", said)


def test_sign_exe_refuses_what_it_cannot_sign(tmp_path):
    not_a_program = tmp_path / "qv.exe"
    not_a_program.write_bytes(b"MZ not a program")
    ca = authority(tmp_path, "qv test CA")
    signer = code_signer(tmp_path, ca)
    r = run(str(ROOT / "scripts" / "sign-exe"), str(signer[0]), str(signer[1]), str(not_a_program))
    assert r.returncode == 1 and r.stderr.startswith("sign-exe: osslsigncode could not sign ")
    assert not_a_program.read_bytes() == b"MZ not a program"
    assert sorted(p.name for p in tmp_path.iterdir() if p.name.startswith("qv.exe")) == ["qv.exe"]


def test_release_takes_the_certificate_and_the_key_together(tmp_path):
    # Refused before anything is built.
    cert = tmp_path / "c.pem"
    cert.write_text("x")
    for args, said in [
        (["--sign-cert", str(cert)], "release: --sign-cert and --sign-key go together\n"),
        (["--sign-key", str(cert)], "release: --sign-cert and --sign-key go together\n"),
        (["--sign-cert", str(cert), "--sign-key", str(tmp_path / "none")],
         "release: no such file: %s\n" % (tmp_path / "none")),
        (["--sign-key"], "release: --sign-key needs a value\n"),
    ]:
        r = run(str(ROOT / "scripts" / "release"), *args)
        assert (r.returncode, r.stderr) == (1, said), args
