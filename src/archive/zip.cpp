// Reading zip archives held in memory, inflating with zlib.
#include "archive/zip.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>

#include "archive/buffer.h"

namespace archive {

namespace {

const char* const kFormatError = "zip: not a valid zip file";
const char* const kAlgorithmError = "zip: unsupported compression algorithm";
const char* const kChecksumError = "zip: checksum error";
const char* const kUnexpectedEOF = "unexpected EOF";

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
// What is set aside for an entry before it inflates; the buffer then
// doubles as the data fills it.
const std::uint64_t kFirstReserve = 64u << 10;

// Little-endian fields at a position already checked to lie inside.
std::uint16_t u16(const std::string& b, size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t u32(const std::string& b, size_t at) {
  return u16(b, at) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16;
}
std::uint64_t u64(const std::string& b, size_t at) {
  return u32(b, at) | static_cast<std::uint64_t>(u32(b, at + 4)) << 32;
}

// True when `len` bytes at `at` lie inside the archive.
bool inside(const std::string& b, std::uint64_t at, std::uint64_t len) {
  return at <= b.size() && len <= b.size() - at;
}

struct Directory {
  std::uint64_t count = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
};

// The end-of-central-directory record: searched for backwards from the
// end, past a comment of at most 65535 bytes; then its zip64 form, when a
// locator stands just before it.
bool findDirectory(const std::string& b, Directory& d) {
  if (b.size() < kEndLen) return false;
  size_t lowest = b.size() > kEndLen + 65535 ? b.size() - kEndLen - 65535 : 0;
  size_t at = b.size() - kEndLen;
  for (;; --at) {
    if (u32(b, at) == kEndSig && u16(b, at + 20) <= b.size() - at - kEndLen) break;
    if (at == lowest) return false;
  }
  d.count = u16(b, at + 10);
  d.size = u32(b, at + 12);
  d.offset = u32(b, at + 16);
  if (at >= kEnd64LocatorLen && u32(b, at - kEnd64LocatorLen) == kEnd64LocatorSig) {
    std::uint64_t end64 = u64(b, at - kEnd64LocatorLen + 8);
    if (!inside(b, end64, kEnd64Len) || u32(b, end64) != kEnd64Sig) return false;
    d.count = u64(b, end64 + 32);
    d.size = u64(b, end64 + 40);
    d.offset = u64(b, end64 + 48);
  }
  return inside(b, d.offset, d.size);
}

// Replaces the 32-bit sizes and offset that are all ones with the values of
// the zip64 extra field.
bool readZip64Extra(const std::string& b, size_t at, size_t len, ZipEntry& e) {
  size_t end = at + len;
  while (end - at >= 4) {
    std::uint16_t id = u16(b, at);
    size_t size = u16(b, at + 2);
    at += 4;
    if (size > end - at) break;  // a cut field: the rest is ignored
    if (id == kZip64ExtraID) {
      size_t field = at;
      for (std::uint64_t* v : {&e.size, &e.compressedSize, &e.headerOffset}) {
        if (*v != 0xFFFFFFFF) continue;
        if (field + 8 > at + size) return false;
        *v = u64(b, field);
        field += 8;
      }
    }
    at += size;
  }
  return true;
}

std::uint32_t crcOf(const std::string& bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  const Bytef* p = reinterpret_cast<const Bytef*>(bytes.data());
  size_t left = bytes.size();
  while (left > 0) {
    uInt n = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
    crc = crc32(crc, p, n);
    p += n;
    left -= n;
  }
  return static_cast<std::uint32_t>(crc);
}

// Inflates raw deflate data into out, which may not grow beyond `limit`
// bytes plus one (the one tells that the data holds more than `limit`).
base::Err inflateRaw(const char* data, size_t len, std::uint64_t limit, std::string& out) {
  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return base::fail("inflate: out of memory");
  // The most the buffer ever holds; the first size is what the entry says,
  // though deflate can't expand a byte to more than 1032, and no more than
  // kFirstReserve: a size the entry claims is not set aside before the data
  // bears it out.
  std::uint64_t stop = std::min<std::uint64_t>(limit, SIZE_MAX / 2) + 1;
  resizeLarge(out, static_cast<size_t>(std::min<std::uint64_t>(
                       {stop, std::uint64_t(len) * 1032 + 1024, kFirstReserve})));
  size_t written = 0;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  size_t inLeft = len;
  base::Err err;
  for (;;) {
    if (written == out.size()) {
      if (out.size() >= stop) break;
      resizeLarge(out, static_cast<size_t>(std::min<std::uint64_t>(out.size() * 2, stop)));
    }
    uInt inChunk = static_cast<uInt>(std::min<size_t>(inLeft, 1u << 30));
    uInt outChunk = static_cast<uInt>(std::min<size_t>(out.size() - written, 1u << 30));
    zs.avail_in = inChunk;
    zs.next_out = reinterpret_cast<Bytef*>(&out[written]);
    zs.avail_out = outChunk;
    int rc = inflate(&zs, Z_NO_FLUSH);
    inLeft -= inChunk - zs.avail_in;
    written += outChunk - zs.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc == Z_OK) continue;
    if (rc == Z_BUF_ERROR && inLeft == 0) {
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
  out.resize(written);
  return err;
}

}  // namespace

base::Result<std::vector<ZipEntry>> readZipDirectory(const std::string& b) {
  Directory d;
  if (!findDirectory(b, d)) return base::Error{kFormatError};
  // Every directory record takes at least 46 bytes.
  if (d.count > d.size / kCentralLen) return base::Error{kFormatError};
  std::vector<ZipEntry> entries;
  entries.reserve(static_cast<size_t>(d.count));
  size_t at = static_cast<size_t>(d.offset);
  size_t end = static_cast<size_t>(d.offset + d.size);
  for (std::uint64_t i = 0; i < d.count; ++i) {
    if (end - at < kCentralLen || u32(b, at) != kCentralSig) return base::Error{kFormatError};
    ZipEntry e;
    e.flags = u16(b, at + 8);
    e.method = u16(b, at + 10);
    e.crc32 = u32(b, at + 16);
    e.compressedSize = u32(b, at + 20);
    e.size = u32(b, at + 24);
    size_t nameLen = u16(b, at + 28), extraLen = u16(b, at + 30), commentLen = u16(b, at + 32);
    e.headerOffset = u32(b, at + 42);
    if (end - at - kCentralLen < nameLen + extraLen + commentLen) return base::Error{kFormatError};
    e.name = b.substr(at + kCentralLen, nameLen);
    if (!readZip64Extra(b, at + kCentralLen + nameLen, extraLen, e))
      return base::Error{kFormatError};
    entries.push_back(std::move(e));
    at += kCentralLen + nameLen + extraLen + commentLen;
  }
  return entries;
}

Extracted readZipEntry(const std::string& b, const ZipEntry& e) {
  if (!inside(b, e.headerOffset, kLocalLen) || u32(b, e.headerOffset) != kLocalSig)
    return {"", base::fail(kFormatError)};
  if (e.method != 0 && e.method != Z_DEFLATED) return {"", base::fail(kAlgorithmError)};
  std::uint64_t dataAt =
      e.headerOffset + kLocalLen + u16(b, e.headerOffset + 26) + u16(b, e.headerOffset + 28);
  // Data cut short by the end of the archive reads as far as it goes.
  std::uint64_t avail = dataAt <= b.size() ? b.size() - dataAt : 0;
  bool cut = e.compressedSize > avail;
  size_t len = static_cast<size_t>(std::min(e.compressedSize, avail));
  const char* data = b.data() + std::min<std::uint64_t>(dataAt, b.size());

  Extracted out;
  if (e.method == 0) {
    // One byte past the entry's size is enough to tell that it holds more.
    resizeLarge(out.bytes, static_cast<size_t>(len > e.size ? e.size + 1 : len));
    std::copy(data, data + out.bytes.size(), &out.bytes[0]);
    if (cut) out.err = base::fail(kUnexpectedEOF);
  } else {
    out.err = inflateRaw(data, len, e.size, out.bytes);
  }
  if (out.bytes.size() > e.size) {
    out.bytes.resize(static_cast<size_t>(e.size));
    out.err = base::fail(kFormatError);
  }
  if (out.err) return out;
  if (out.bytes.size() < e.size) {
    out.err = base::fail(kUnexpectedEOF);
  } else if (crcOf(out.bytes) != e.crc32) {
    out.err = base::fail(kChecksumError);
  }
  return out;
}

}  // namespace archive
