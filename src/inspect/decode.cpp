// Decoding gzip and deflate bodies with zlib.
#include "inspect/decode.h"

#include <zlib.h>

namespace inspect {

namespace {

// Inflates with the given window bits (15 + 32: zlib or gzip; -15: raw).
std::optional<std::string> inflateBytes(const std::string& in, int windowBits) {
  z_stream z{};
  if (inflateInit2(&z, windowBits) != Z_OK) return std::nullopt;
  std::string out;
  char chunk[16384];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  int rc = Z_OK;
  while (rc == Z_OK && out.size() < kMaxBody) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - z.avail_out);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // a body kept in part
  }
  inflateEnd(&z);
  if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return std::nullopt;
  if (out.size() > kMaxBody) out.resize(kMaxBody);
  return out;
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

}  // namespace

std::optional<std::string> decodedBody(const Message& m) {
  std::string encoding = lower(headerValue(m.headers, "Content-Encoding"));
  if (m.body.empty()) return std::nullopt;
  if (encoding == "gzip" || encoding == "x-gzip") return inflateBytes(m.body, 15 + 32);
  if (encoding == "deflate") {
    // Servers send deflate with the zlib wrapper or without it.
    if (std::optional<std::string> d = inflateBytes(m.body, 15)) return d;
    return inflateBytes(m.body, -15);
  }
  return std::nullopt;
}

}  // namespace inspect
