// Where the archive readers take their bytes from and put what they take
// out: an archive read at any position (a file, or bytes in memory), and a
// sink that receives the file taken out piece by piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/file.h"

namespace archive {

// The pieces an archive is read in, and the file taken out handed on in.
constexpr size_t kChunk = size_t{64} * 1024;

// The error for an archive that ends before its data does.
constexpr const char* kUnexpectedEOF = "unexpected EOF";

class Source {
 public:
  virtual ~Source() = default;
  virtual std::uint64_t size() const = 0;
  // Reads n bytes at `offset`; offset + n lies within size(). The error is
  // the system's, for an archive that can't be read.
  virtual base::Err readAt(std::uint64_t offset, char* dst, size_t n) = 0;
};

class Sink {
 public:
  virtual ~Sink() = default;
  // Takes the next piece; an error ends the reading with that error.
  virtual base::Err write(std::string_view piece) = 0;
};

// Bytes in memory, which must outlive it.
class MemorySource : public Source {
 public:
  explicit MemorySource(const std::string& bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  base::Err readAt(std::uint64_t offset, char* dst, size_t n) override;

 private:
  const std::string& bytes_;
};

// An archive file, opened by open().
class FileSource : public Source {
 public:
  base::Err open(const std::string& path) { return file_.open(path); }
  std::uint64_t size() const override { return file_.size(); }
  base::Err readAt(std::uint64_t offset, char* dst, size_t n) override {
    return file_.readAt(offset, dst, n);
  }

 private:
  platform::InFile file_;
};

// Collects what it is given.
class StringSink : public Sink {
 public:
  base::Err write(std::string_view piece) override {
    bytes.append(piece);
    return std::nullopt;
  }
  std::string bytes;
};

}  // namespace archive
