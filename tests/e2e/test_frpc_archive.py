"""Taking frpc out of release archives (zip, and gzip-compressed tar), run
through qv_probe on both builds with archives made here."""

import gzip
import io
import struct
import subprocess
import tarfile
import zipfile


def extract(build, tmp_path, archive, ext, wanted):
    """(status, stdout bytes, stderr text) of `qv_probe extract`."""
    path = tmp_path / "archive.bin"
    path.write_bytes(archive)
    cmd = build.command(build.exe("qv_probe"), ["extract", build.path(path), ext, wanted])
    r = subprocess.run(cmd, env=build.env({}), capture_output=True, timeout=60)
    return r.returncode, r.stdout, r.stderr.decode()


def make_zip(entries):
    """entries: (name, data, compression) in order."""
    b = io.BytesIO()
    with zipfile.ZipFile(b, "w") as z:
        for name, data, method in entries:
            info = zipfile.ZipInfo(name)
            info.compress_type = method
            z.writestr(info, data)
    return b.getvalue()


def reverse_directory(data):
    """The same zip with its central directory records in reverse order; the
    local entries stay where they are."""
    end = data.rindex(b"PK\x05\x06")
    count, size, offset = struct.unpack("<HII", data[end + 10:end + 20])
    records, at = [], offset
    for _ in range(count):
        n, e, c = struct.unpack("<HHH", data[at + 28:at + 34])
        records.append(data[at:at + 46 + n + e + c])
        at += 46 + n + e + c
    return data[:offset] + b"".join(reversed(records)) + data[offset + size:]


def entry_data(data, name):
    """Offset and length of an entry's compressed data in a zip."""
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        info = z.getinfo(name)
    at = info.header_offset
    n, e = struct.unpack("<HH", data[at + 26:at + 30])
    return at + 30 + n + e, info.compress_size


def set_compressed_size(data, name, size):
    """The zip with the central directory's compressed size of an entry changed."""
    at = data.index(b"PK\x01\x02")
    while data[at + 46:at + 46 + len(name)] != name.encode():
        n, e, c = struct.unpack("<HHH", data[at + 28:at + 34])
        at += 46 + n + e + c
    return data[:at + 20] + struct.pack("<I", size) + data[at + 24:]


# A file that compresses, over many deflate blocks.
BIG = b"".join(b"line %d of the file: %d\n" % (i, i * i) for i in range(60000))
DEFLATED, STORED = zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED


def test_zip_entries_by_base_name(build, tmp_path):
    z = make_zip([
        ("/", b"a name without a base name", STORED),
        ("README.md", b"readme", DEFLATED),
        ("frp_0.71.1_windows_amd64/FRPC.EXE", b"upper", STORED),
        ("frp_0.71.1_windows_amd64/frpc.exe", BIG, DEFLATED),
        ("other/frpc.exe", b"second", STORED),
        ("frps.exe", b"server" * 100, STORED),
        ("win\\bin\\tool.exe", b"backslashes", DEFLATED),
        ("empty.txt", b"", DEFLATED),
        ("big/stored.bin", BIG, STORED),
    ])
    assert extract(build, tmp_path, z, ".zip", "frpc.exe") == (0, BIG, "")
    assert extract(build, tmp_path, z, ".zip", "FRPC.EXE") == (0, b"upper", "")
    assert extract(build, tmp_path, z, ".zip", "frps.exe") == (0, b"server" * 100, "")
    assert extract(build, tmp_path, z, ".zip", "tool.exe") == (0, b"backslashes", "")
    assert extract(build, tmp_path, z, ".zip", "empty.txt") == (0, b"", "")
    # Read in pieces: a stored entry many times longer than one.
    assert extract(build, tmp_path, z, ".zip", "stored.bin") == (0, BIG, "")
    # The central directory's order decides, not the order of the data.
    assert extract(build, tmp_path, reverse_directory(z), ".zip", "frpc.exe") == (0, b"second", "")
    for wanted in ["Frpc.exe", "frpc", "frp_0.71.1_windows_amd64", ""]:
        assert extract(build, tmp_path, z, ".zip", wanted) == (1, b"", f"error: {wanted} not in archive\n")


def test_zip64(build, tmp_path, monkeypatch):
    # Small limits make zipfile write the zip64 forms: the end record and
    # the sizes and offsets in extra fields.
    monkeypatch.setattr(zipfile, "ZIP64_LIMIT", 1000)
    monkeypatch.setattr(zipfile, "ZIP_FILECOUNT_LIMIT", 1)
    z = make_zip([("a/LICENSE", b"x" * 5000, STORED), ("a/frpc.exe", BIG, DEFLATED),
                  ("b/frps.exe", b"y" * 3000, STORED)])
    assert b"PK\x06\x06" in z and b"PK\x06\x07" in z
    assert extract(build, tmp_path, z, ".zip", "frpc.exe") == (0, BIG, "")
    assert extract(build, tmp_path, z, ".zip", "frps.exe") == (0, b"y" * 3000, "")


def test_zip_errors(build, tmp_path):
    z = make_zip([("a/frpc.exe", BIG, DEFLATED), ("b/frps.exe", b"stored data", STORED)])
    # Only ".zip" exactly picks the zip reader; the gzip reader refuses a zip.
    for ext in [".ZIP", ".zip ", ".tar.gz", ""]:
        assert extract(build, tmp_path, z, ext, "frpc.exe") == (1, b"", "error: gzip: invalid header\n")
    assert extract(build, tmp_path, b"not a zip at all" * 4, ".zip", "frpc.exe") == \
        (1, b"", "error: zip: not a valid zip file\n")
    assert extract(build, tmp_path, z[:-30], ".zip", "frpc.exe") == \
        (1, b"", "error: zip: not a valid zip file\n")

    # A changed byte of stored data fails the CRC-32, and comes back as read.
    at, n = entry_data(z, "b/frps.exe")
    bad = z[:at] + b"S" + z[at + 1:]
    assert extract(build, tmp_path, bad, ".zip", "frps.exe") == \
        (1, b"Stored data", "error: zip: checksum error\n")

    # Deflated data cut short: what was inflated so far, and the read error.
    at, n = entry_data(z, "a/frpc.exe")
    status, out, err = extract(build, tmp_path, set_compressed_size(z, "a/frpc.exe", n // 2),
                               ".zip", "frpc.exe")
    assert (status, err) == (1, "error: unexpected EOF\n")
    assert 0 < len(out) < len(BIG) and BIG.startswith(out)
    # Damaged deflate data: the inflater's error.
    bad = z[:at + 3] + bytes(b ^ 0xFF for b in z[at + 3:at + 40]) + z[at + 40:]
    status, out, err = extract(build, tmp_path, bad, ".zip", "frpc.exe")
    assert status == 1 and err.startswith("error: inflate: "), err

    # An unknown compression method is refused when the entry is opened.
    method_at = z.index(b"PK\x01\x02") + 10
    bzip = z[:method_at] + struct.pack("<H", 12) + z[method_at + 2:]
    assert extract(build, tmp_path, bzip, ".zip", "frpc.exe") == \
        (1, b"", "error: zip: unsupported compression algorithm\n")


def add(t, name, data=b"", kind=tarfile.REGTYPE, link=""):
    info = tarfile.TarInfo(name)
    info.type = kind
    info.linkname = link
    info.size = len(data) if kind in (tarfile.REGTYPE, tarfile.AREGTYPE) else 0
    t.addfile(info, io.BytesIO(data) if info.size else None)


def make_tar(fill, fmt=tarfile.PAX_FORMAT):
    b = io.BytesIO()
    with tarfile.open(fileobj=b, mode="w", format=fmt) as t:
        fill(t)
    return b.getvalue()


def test_tar_gz_type_and_name_rules(build, tmp_path):
    long_dir = "d" * 120 + "/" + "e" * 30  # past 100 bytes: a ustar prefix, GNU or pax name

    def fill(t):
        add(t, "frp_0.71.1_linux_amd64/frpc", kind=tarfile.SYMTYPE, link="frpc.real")
        add(t, "other/frpc", kind=tarfile.LNKTYPE, link="frp_0.71.1_linux_amd64/frpc.real")
        add(t, "frpc/", kind=tarfile.DIRTYPE)
        add(t, "old/frpc/", kind=tarfile.AREGTYPE)
        add(t, "frp_0.71.1_linux_amd64/LICENSE", b"license text")
        add(t, "frp_0.71.1_linux_amd64/frpc", BIG)
        add(t, "later/frpc", b"second")
        add(t, "v7/plain", b"old type flag", kind=tarfile.AREGTYPE)
        add(t, long_dir + "/long-name", b"long")
        add(t, "only-link", kind=tarfile.SYMTYPE, link="LICENSE")

    for fmt in [tarfile.PAX_FORMAT, tarfile.GNU_FORMAT, tarfile.USTAR_FORMAT]:
        tgz = gzip.compress(make_tar(fill, fmt))
        assert extract(build, tmp_path, tgz, ".tar.gz", "frpc") == (0, BIG, ""), fmt
        assert extract(build, tmp_path, tgz, ".tar.gz", "plain") == (0, b"old type flag", ""), fmt
        assert extract(build, tmp_path, tgz, ".tar.gz", "long-name") == (0, b"long", ""), fmt
        for wanted in ["only-link", "frp_0.71.1_linux_amd64", "e" * 30, "FRPC", ""]:
            assert extract(build, tmp_path, tgz, ".tar.gz", wanted) == \
                (1, b"", f"error: {wanted} not in archive\n"), (fmt, wanted)


def test_tar_gz_streams(build, tmp_path):
    tar = make_tar(lambda t: (add(t, "x/LICENSE", BIG), add(t, "x/frpc", b"frpc bytes" * 1000)))
    # The gzip stream may come in several members.
    half = len(tar) // 2
    multi = gzip.compress(tar[:half]) + gzip.compress(tar[half:])
    assert extract(build, tmp_path, multi, ".tar.gz", "frpc") == (0, b"frpc bytes" * 1000, "")

    # Cut before the wanted entry: not in the archive, whatever broke.
    tgz = gzip.compress(tar)
    frpc_header = tar.index(b"x/frpc")
    for cut in [gzip.compress(tar[:frpc_header])[:-8], tgz[:len(tgz) // 3]]:
        assert extract(build, tmp_path, cut, ".tar.gz", "frpc") == (1, b"", "error: frpc not in archive\n")
    # A damaged header (its checksum fails) ends the search the same way.
    damaged = bytearray(tar)
    damaged[frpc_header + 2] ^= 1
    assert extract(build, tmp_path, gzip.compress(bytes(damaged)), ".tar.gz", "frpc") == \
        (1, b"", "error: frpc not in archive\n")

    # Cut inside the wanted entry: the bytes so far and the read error.
    tar2 = make_tar(lambda t: add(t, "x/frpc", BIG))
    tgz2 = gzip.compress(tar2)
    cut = tgz2[:len(tgz2) // 2]
    status, out, err = extract(build, tmp_path, cut, ".tar.gz", "frpc")
    assert (status, err) == (1, "error: unexpected EOF\n")
    assert 0 < len(out) < len(BIG) and BIG.startswith(out)

    # The gzip header is checked first.
    for bad in [b"", b"\x1f\x8b", b"PK\x03\x04" + b"\0" * 40, b"\x1f\x8b\x07" + b"\0" * 20]:
        status, out, err = extract(build, tmp_path, bad, ".tar.gz", "frpc")
        assert status == 1 and out == b"" and err in ("error: gzip: invalid header\n",
                                                      "error: unexpected EOF\n"), bad
