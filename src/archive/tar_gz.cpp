// gzip through zlib, and the tar entries of the decompressed stream: ustar
// names with their prefix, GNU long names and pax path and size records.
// The archive is read and the file handed on in pieces of 64 KiB.
#include "archive/tar_gz.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "base/text.h"

namespace archive {

namespace {

const char* const kHeaderError = "gzip: invalid header";
const size_t kBlock = 512;
// GNU long names and pax records longer than this are not headers we read.
const std::int64_t kMaxSpecialSize = 1 << 20;
// The magic and version of ustar and pax headers, which have a name prefix.
const char kUstarMagic[8] = {'u', 's', 't', 'a', 'r', '\0', '0', '0'};

// Checks the gzip member header that starts at `at` (RFC 1952).
base::Err checkGzipHeader(Source& src, std::uint64_t at) {
  const std::uint64_t size = src.size();
  if (size - at < 10) return base::fail(kUnexpectedEOF);
  unsigned char p[10];
  if (base::Err err = src.readAt(at, reinterpret_cast<char*>(p), sizeof p); err.failed())
    return err;
  if (p[0] != 0x1f || p[1] != 0x8b || p[2] != Z_DEFLATED || (p[3] & 0xE0) != 0)
    return base::fail(kHeaderError);
  unsigned flags = p[3];
  std::uint64_t pos = at + 10;
  if (flags & 0x04) {  // FEXTRA
    if (size - pos < 2) return base::fail(kUnexpectedEOF);
    unsigned char x[2];
    if (base::Err err = src.readAt(pos, reinterpret_cast<char*>(x), 2); err.failed()) return err;
    std::uint64_t extra = x[0] | x[1] << 8;
    if (size - pos - 2 < extra) return base::fail(kUnexpectedEOF);
    pos += 2 + extra;
  }
  for (unsigned text : {0x08u, 0x10u}) {  // FNAME, FCOMMENT: ended by a zero byte
    if (!(flags & text)) continue;
    char buf[4096];
    for (;;) {
      if (pos == size) return base::fail(kUnexpectedEOF);
      size_t n = static_cast<size_t>(std::min<std::uint64_t>(size - pos, sizeof buf));
      if (base::Err err = src.readAt(pos, buf, n); err.failed()) return err;
      const void* zero = std::memchr(buf, 0, n);
      if (zero) {
        pos += static_cast<size_t>(static_cast<const char*>(zero) - buf) + 1;
        break;
      }
      pos += n;
    }
  }
  if ((flags & 0x02) && size - pos < 2) return base::fail(kUnexpectedEOF);  // FHCRC
  return std::nullopt;
}

// The decompressed bytes of one or more gzip members in a row, read from
// the source a piece at a time. zlib reads each member's header again
// after checkGzipHeader.
class GzipStream {
 public:
  explicit GzipStream(Source& src) : src_(src), in_(kChunk, '\0') {}
  ~GzipStream() {
    if (open_) inflateEnd(&zs_);
  }
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;

  base::Err open() {
    if (base::Err err = checkGzipHeader(src_, 0); err.failed()) return err;
    if (inflateInit2(&zs_, 16 + MAX_WBITS) != Z_OK) return base::fail("gzip: out of memory");
    open_ = true;
    return std::nullopt;
  }

  // Reads n bytes unless the stream ends (end() is then true) or fails
  // (error() is then set) first; gives the number read.
  size_t read(char* dst, size_t n) {
    size_t done = 0;
    while (done < n && !end_of_stream_ && error_.ok()) {
      if (zs_.avail_in == 0 && pos_ < src_.size() && !fill()) break;
      uInt outChunk = static_cast<uInt>(std::min<size_t>(n - done, 1u << 30));
      zs_.next_out = reinterpret_cast<Bytef*>(dst + done);
      zs_.avail_out = outChunk;
      int rc = inflate(&zs_, Z_NO_FLUSH);
      done += outChunk - zs_.avail_out;
      if (rc == Z_STREAM_END) {
        nextMember();
      } else if (rc == Z_BUF_ERROR && zs_.avail_in == 0 && pos_ == src_.size()) {
        error_ = base::fail(kUnexpectedEOF);
      } else if (rc != Z_OK) {
        error_ = base::fail(std::string("gzip: ") + (zs_.msg ? zs_.msg : "corrupt input"));
      }
    }
    return done;
  }

  bool end() const { return end_of_stream_; }
  const base::Err& error() const { return error_; }

 private:
  // The next piece of the source as zlib's input; false on a read error.
  bool fill() {
    size_t n = static_cast<size_t>(std::min<std::uint64_t>(src_.size() - pos_, in_.size()));
    if (base::Err err = src_.readAt(pos_, &in_[0], n); err.failed()) {
      error_ = err;
      return false;
    }
    pos_ += n;
    zs_.next_in = reinterpret_cast<Bytef*>(&in_[0]);
    zs_.avail_in = static_cast<uInt>(n);
    return true;
  }

  // After a member: the end of the data, or the header of the next member.
  void nextMember() {
    std::uint64_t at = pos_ - zs_.avail_in;
    if (at == src_.size()) {
      end_of_stream_ = true;
    } else if (base::Err err = checkGzipHeader(src_, at); err.failed()) {
      error_ = err;
    } else {
      inflateReset(&zs_);
    }
  }

  Source& src_;
  std::string in_;
  std::uint64_t pos_ = 0;  // where the next piece of input starts
  z_stream zs_{};
  bool open_ = false;
  bool end_of_stream_ = false;
  base::Err error_;
};

// A numeric header field: octal text between optional spaces and NULs, or
// a big-endian base-256 number when the first byte has its top bit set.
bool parseNumber(const char* field, size_t len, std::int64_t& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(field);
  if (p[0] & 0x80) {
    if (p[0] & 0x40) return false;  // negative
    std::uint64_t v = p[0] & 0x3F;
    for (size_t i = 1; i < len; ++i) {
      if (v >> 55) return false;
      v = v << 8 | p[i];
    }
    out = static_cast<std::int64_t>(v);
    return true;
  }
  size_t begin = 0, end = len;
  while (begin < end && (p[begin] == ' ' || p[begin] == 0)) ++begin;
  while (end > begin && (p[end - 1] == ' ' || p[end - 1] == 0)) --end;
  std::uint64_t v = 0;
  for (size_t i = begin; i < end; ++i) {
    if (p[i] < '0' || p[i] > '7' || (v >> 60)) return false;
    v = v * 8 + (p[i] - '0');
  }
  out = static_cast<std::int64_t>(v);
  return true;
}

// A text field: up to its first NUL.
std::string textField(const char* field, size_t len) {
  const void* zero = std::memchr(field, 0, len);
  return {field, zero ? static_cast<size_t>(static_cast<const char*>(zero) - field) : len};
}

// The header's checksum: the sum of its bytes with the checksum field read
// as blanks, unsigned or (as some old writers did) signed.
bool checksumOK(const char* h) {
  std::int64_t stored;
  if (!parseNumber(h + 148, 8, stored)) return false;
  std::int64_t unsignedSum = 0, signedSum = 0;
  for (size_t i = 0; i < kBlock; ++i) {
    bool inField = i >= 148 && i < 156;
    unsignedSum += inField ? ' ' : static_cast<unsigned char>(h[i]);
    signedSum += inField ? ' ' : static_cast<signed char>(h[i]);
  }
  return stored == unsignedSum || stored == signedSum;
}

bool allZero(const char* h) {
  return std::all_of(h, h + kBlock, [](char c) { return c == 0; });
}

// Types whose entries carry no data, whatever their size field says.
bool headerOnly(char type) { return type >= '1' && type <= '6'; }

// The size rounded up to whole blocks. Sizes reach INT64_MAX (a base-256
// field), so the sum is made where it can't overflow.
std::uint64_t padded(std::int64_t size) {
  return (static_cast<std::uint64_t>(size) + 511) / 512 * 512;
}

// The path and size records of a pax extended header ("<len> key=value\n").
// A size of -1 means none was given.
bool readPax(const std::string& data, std::optional<std::string>& path, std::int64_t& size) {
  size_t at = 0;
  while (at < data.size()) {
    size_t space = data.find(' ', at);
    if (space == std::string::npos || space == at || space - at > 18) return false;
    std::optional<std::uint64_t> digits =
        base::parseDecimal(std::string_view(data).substr(at, space - at));
    if (!digits) return false;
    std::uint64_t len = *digits;
    if (len <= space - at + 1 || len > data.size() - at || data[at + len - 1] != '\n') return false;
    std::string record = data.substr(space + 1, at + len - 1 - (space + 1));
    size_t eq = record.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    std::string key = record.substr(0, eq), value = record.substr(eq + 1);
    if (key == "path") {
      path = value;
    } else if (key == "size") {
      std::optional<std::uint64_t> v = base::parseDecimal(value);
      if (!v || value.size() > 18) return false;  // 18 digits fit an int64_t
      size = static_cast<std::int64_t>(*v);
    }
    at += len;
  }
  return true;
}

class TarReader {
 public:
  explicit TarReader(GzipStream& gz) : gz_(gz) {}

  // Hands `size` bytes to out: all of them, or what came before the
  // stream ended or failed, with that error; or the sink's error.
  base::Err readData(std::int64_t size, Sink& out) {
    auto want = static_cast<std::uint64_t>(size);
    char buf[kChunk];
    while (want > 0) {
      size_t n = gz_.read(buf, static_cast<size_t>(std::min<std::uint64_t>(want, sizeof buf)));
      if (n > 0) {
        if (base::Err err = out.write(std::string_view(buf, n)); err.failed()) return err;
      }
      want -= n;
      if (want == 0) break;
      if (gz_.end() || gz_.error().failed())
        return gz_.error().failed() ? gz_.error() : base::fail(kUnexpectedEOF);
    }
    return std::nullopt;
  }

  // Passes over `size` bytes; false when the stream ends or fails first.
  bool skip(std::uint64_t size) {
    char buf[kChunk];
    while (size > 0) {
      size_t n = static_cast<size_t>(std::min<std::uint64_t>(size, sizeof buf));
      if (gz_.read(buf, n) != n) return false;
      size -= n;
    }
    return true;
  }

  // The data of a GNU long name or a pax header, with its padding.
  bool readSpecial(std::int64_t size, std::string& out) {
    if (size > kMaxSpecialSize) return false;
    StringSink data;
    if (readData(size, data).failed()) return false;
    out = std::move(data.bytes);
    return skip(padded(size) - static_cast<std::uint64_t>(size));
  }

 private:
  GzipStream& gz_;
};

}  // namespace

base::Err readTarGz(Source& archive, const std::string& wanted,
                    const std::function<bool(const std::string& name)>& matches, Sink& out) {
  GzipStream gz(archive);
  if (base::Err err = gz.open(); err.failed()) return err;
  TarReader tar(gz);
  std::optional<std::string> longName, paxPath;
  std::int64_t paxSize = -1;
  char h[kBlock];
  for (;;) {
    if (gz.read(h, kBlock) != kBlock || allZero(h) || !checksumOK(h)) break;
    std::int64_t size;
    if (!parseNumber(h + 124, 12, size)) break;
    char type = h[156];
    if (type == 'L' || type == 'x') {
      std::string data;
      if (!tar.readSpecial(size, data)) break;
      if (type == 'L') {
        longName = textField(data.data(), data.size());
      } else if (!readPax(data, paxPath, paxSize)) {
        break;
      }
      continue;
    }

    std::string name = textField(h, 100);
    bool ustar = std::memcmp(h + 257, kUstarMagic, sizeof kUstarMagic) == 0;
    std::string prefix = ustar ? textField(h + 345, 155) : "";
    if (!prefix.empty()) name = prefix + "/" + name;
    if (longName) name = *longName;
    if (paxPath) name = *paxPath;
    if (paxSize >= 0) size = paxSize;
    longName.reset(), paxPath.reset(), paxSize = -1;

    bool regular = type == '0' || (type == '\0' && (name.empty() || name.back() != '/'));
    if (regular && matches(name)) return tar.readData(size, out);
    if (!tar.skip(headerOnly(type) ? 0 : padded(size))) break;
  }
  return base::fail(wanted + " not in archive");
}

}  // namespace archive
