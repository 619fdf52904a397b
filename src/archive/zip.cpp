// Reading zip archives from a file or memory, a piece at a time, inflating
// with zlib.
#include "archive/zip.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>

namespace archive {

namespace {

const char* const kFormatError = "zip: not a valid zip file";
const char* const kAlgorithmError = "zip: unsupported compression algorithm";
const char* const kChecksumError = "zip: checksum error";

const std::uint32_t kEndSig = 0x06054b50;
const std::uint32_t kEnd64LocatorSig = 0x07064b50;
const std::uint32_t kEnd64Sig = 0x06064b50;
const std::uint32_t kCentralSig = 0x02014b50;
const std::uint32_t kLocalSig = 0x04034b50;
const size_t kEndLen = 22;
const size_t kEnd64LocatorLen = 20;
const size_t kEnd64Len = 56;
const size_t kCentralLen = 46;
const size_t kLocalLen = 30;
const std::uint16_t kZip64ExtraID = 0x0001;

// Little-endian fields at a position already checked to lie inside.
std::uint16_t u16(const char* b) {
  const auto* p = reinterpret_cast<const unsigned char*>(b);
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t u32(const char* b) { return u16(b) | static_cast<std::uint32_t>(u16(b + 2)) << 16; }
std::uint64_t u64(const char* b) { return u32(b) | static_cast<std::uint64_t>(u32(b + 4)) << 32; }

// True when `len` bytes at `at` lie inside an archive of `size` bytes.
bool inside(std::uint64_t size, std::uint64_t at, std::uint64_t len) {
  return at <= size && len <= size - at;
}

struct Directory {
  std::uint64_t count = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
};

// The directory `d` of the end record at `endAt`, or the zip64 end
// record's when a locator stands just before it.
base::Result<Directory> withZip64End(Source& src, std::uint64_t endAt, Directory d) {
  if (endAt < kEnd64LocatorLen) return d;
  char locator[kEnd64LocatorLen];
  if (base::Err err = src.readAt(endAt - kEnd64LocatorLen, locator, sizeof locator); err.failed())
    return *err;
  if (u32(locator) != kEnd64LocatorSig) return d;
  std::uint64_t end64 = u64(locator + 8);
  if (!inside(src.size(), end64, kEnd64Len)) return base::Error{kFormatError};
  char rec[kEnd64Len];
  if (base::Err err = src.readAt(end64, rec, sizeof rec); err.failed()) return *err;
  if (u32(rec) != kEnd64Sig) return base::Error{kFormatError};
  d.count = u64(rec + 32);
  d.size = u64(rec + 40);
  d.offset = u64(rec + 48);
  return d;
}

// The end-of-central-directory record: searched for backwards from the
// end, past a comment of at most 65535 bytes; then its zip64 form, when a
// locator stands just before it.
base::Result<Directory> findDirectory(Source& src) {
  const std::uint64_t size = src.size();
  if (size < kEndLen) return base::Error{kFormatError};
  size_t tailLen = static_cast<size_t>(std::min<std::uint64_t>(size, kEndLen + 65535));
  std::uint64_t tailAt = size - tailLen;
  std::string tail(tailLen, '\0');
  if (base::Err err = src.readAt(tailAt, &tail[0], tailLen); err.failed()) return *err;
  const char* t = tail.data();
  size_t at = tailLen - kEndLen;
  for (;; --at) {
    if (u32(t + at) == kEndSig && u16(t + at + 20) <= tailLen - at - kEndLen) break;
    if (at == 0) return base::Error{kFormatError};
  }
  Directory end;
  end.count = u16(t + at + 10);
  end.size = u32(t + at + 12);
  end.offset = u32(t + at + 16);
  base::Result<Directory> d = withZip64End(src, tailAt + at, end);
  if (!d.ok()) return d;
  if (!inside(size, d->offset, d->size)) return base::Error{kFormatError};
  return d;
}

// Replaces the 32-bit sizes and offset that are all ones with the values of
// the zip64 extra field, found in b[at, at + len).
bool readZip64Extra(const std::string& b, size_t at, size_t len, ZipEntry& e) {
  size_t end = at + len;
  while (end - at >= 4) {
    std::uint16_t id = u16(&b[at]);
    size_t size = u16(&b[at + 2]);
    at += 4;
    if (size > end - at) break;  // a cut field: the rest is ignored
    if (id == kZip64ExtraID) {
      size_t field = at;
      for (std::uint64_t* v : {&e.size, &e.compressedSize, &e.headerOffset}) {
        if (*v != 0xFFFFFFFF) continue;
        if (field + 8 > at + size) return false;
        *v = u64(&b[field]);
        field += 8;
      }
    }
    at += size;
  }
  return true;
}

// Where an entry's bytes go: the sink, up to the entry's size, with their
// CRC-32 on the way.
struct EntryOut {
  EntryOut(Sink& to, std::uint64_t most) : sink(to), limit(most) {}

  // False when no more is wanted: the bytes run past the limit (over is
  // then set), or the sink refused them (sinkError).
  bool put(const char* p, size_t n) {
    size_t take = static_cast<size_t>(std::min<std::uint64_t>(n, limit - written));
    if (take > 0) {
      crc = crc32(crc, reinterpret_cast<const Bytef*>(p), static_cast<uInt>(take));
      sinkError = sink.write(std::string_view(p, take));
      if (sinkError.failed()) return false;
      written += take;
    }
    over = n > take;
    return !over;
  }

  Sink& sink;
  std::uint64_t limit;
  std::uint64_t written = 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  bool over = false;
  base::Err sinkError;
};

// Stored data: `len` bytes at `at`.
base::Err copyStored(Source& src, std::uint64_t at, std::uint64_t len, EntryOut& out) {
  char buf[kChunk];
  while (len > 0) {
    size_t n = static_cast<size_t>(std::min<std::uint64_t>(len, sizeof buf));
    if (base::Err err = src.readAt(at, buf, n); err.failed()) return err;
    if (!out.put(buf, n)) break;
    at += n;
    len -= n;
  }
  return std::nullopt;
}

// Raw deflate data: `len` bytes at `at`, inflated a piece at a time.
base::Err inflateRaw(Source& src, std::uint64_t at, std::uint64_t len, EntryOut& out) {
  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return base::fail("inflate: out of memory");
  std::string in(kChunk, '\0'), buf(kChunk, '\0');
  base::Err err;
  for (;;) {
    if (zs.avail_in == 0 && len > 0) {
      size_t n = static_cast<size_t>(std::min<std::uint64_t>(len, in.size()));
      if ((err = src.readAt(at, &in[0], n)).failed()) break;
      at += n;
      len -= n;
      zs.next_in = reinterpret_cast<Bytef*>(&in[0]);
      zs.avail_in = static_cast<uInt>(n);
    }
    zs.next_out = reinterpret_cast<Bytef*>(&buf[0]);
    zs.avail_out = static_cast<uInt>(buf.size());
    int rc = inflate(&zs, Z_NO_FLUSH);
    size_t got = buf.size() - zs.avail_out;
    if (got > 0 && !out.put(buf.data(), got)) break;
    if (rc == Z_STREAM_END) break;
    if (rc == Z_OK) continue;
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && len == 0) {
      err = base::fail(kUnexpectedEOF);
    } else if (rc == Z_BUF_ERROR) {
      continue;
    } else if (rc == Z_MEM_ERROR) {
      err = base::fail("inflate: out of memory");
    } else {
      err = base::fail(std::string("inflate: ") + (zs.msg ? zs.msg : "corrupt input"));
    }
    break;
  }
  inflateEnd(&zs);
  return err;
}

}  // namespace

base::Err forEachZipEntry(Source& src, const std::function<void(const ZipEntry&)>& visit) {
  base::Result<Directory> found = findDirectory(src);
  if (!found.ok()) return found.err();
  const Directory& d = *found;
  // Every directory record takes at least 46 bytes.
  if (d.count > d.size / kCentralLen) return base::fail(kFormatError);
  std::uint64_t at = d.offset;
  std::uint64_t end = d.offset + d.size;
  char rec[kCentralLen];
  std::string var;
  for (std::uint64_t i = 0; i < d.count; ++i) {
    if (end - at < kCentralLen) return base::fail(kFormatError);
    if (base::Err err = src.readAt(at, rec, sizeof rec); err.failed()) return err;
    if (u32(rec) != kCentralSig) return base::fail(kFormatError);
    ZipEntry e;
    e.flags = u16(rec + 8);
    e.method = u16(rec + 10);
    e.crc32 = u32(rec + 16);
    e.compressedSize = u32(rec + 20);
    e.size = u32(rec + 24);
    size_t nameLen = u16(rec + 28), extraLen = u16(rec + 30), commentLen = u16(rec + 32);
    e.headerOffset = u32(rec + 42);
    if (end - at - kCentralLen < nameLen + extraLen + commentLen) return base::fail(kFormatError);
    var.resize(nameLen + extraLen);
    if (!var.empty()) {
      if (base::Err err = src.readAt(at + kCentralLen, &var[0], var.size()); err.failed())
        return err;
    }
    e.name = var.substr(0, nameLen);
    if (!readZip64Extra(var, nameLen, extraLen, e)) return base::fail(kFormatError);
    visit(e);
    at += kCentralLen + nameLen + extraLen + commentLen;
  }
  return std::nullopt;
}

base::Result<std::vector<ZipEntry>> readZipDirectory(Source& src) {
  std::vector<ZipEntry> entries;
  base::Err err = forEachZipEntry(src, [&](const ZipEntry& e) { entries.push_back(e); });
  if (err.failed()) return *err;
  return entries;
}

base::Err readZipEntry(Source& src, const ZipEntry& e, Sink& sink) {
  const std::uint64_t size = src.size();
  char local[kLocalLen];
  if (!inside(size, e.headerOffset, kLocalLen)) return base::fail(kFormatError);
  if (base::Err err = src.readAt(e.headerOffset, local, sizeof local); err.failed()) return err;
  if (u32(local) != kLocalSig) return base::fail(kFormatError);
  if (e.method != 0 && e.method != Z_DEFLATED) return base::fail(kAlgorithmError);
  std::uint64_t dataAt = e.headerOffset + kLocalLen + u16(local + 26) + u16(local + 28);
  // Data cut short by the end of the archive reads as far as it goes.
  std::uint64_t avail = dataAt <= size ? size - dataAt : 0;
  bool cut = e.compressedSize > avail;
  std::uint64_t len = std::min(e.compressedSize, avail);

  EntryOut out(sink, e.size);
  base::Err err =
      e.method == 0 ? copyStored(src, dataAt, len, out) : inflateRaw(src, dataAt, len, out);
  if (out.sinkError.failed()) return out.sinkError;
  if (out.over) return base::fail(kFormatError);
  if (err.failed()) return err;
  if ((e.method == 0 && cut) || out.written < e.size) return base::fail(kUnexpectedEOF);
  if (static_cast<std::uint32_t>(out.crc) != e.crc32) return base::fail(kChecksumError);
  return std::nullopt;
}

}  // namespace archive
