// Whole files read and written at once (fs.h), the same on every system
// over InFile and OutFile.
#include <atomic>

#include "platform/file.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace platform {

base::Result<std::string> readFile(const std::string& path) {
  InFile in;
  if (base::Err err = in.open(path); err.failed()) return *err;
  std::string out;
  char buf[65536];
  for (;;) {
    base::Result<size_t> n = in.read(buf, sizeof buf);
    if (!n.ok()) return n.error();
    if (*n == 0) break;
    out.append(buf, *n);
  }
  return out;
}

base::Err writeFile(const std::string& path, const std::string& bytes, int mode) {
  OutFile out;
  if (base::Err err = out.open(path, mode, OutFile::Open::kTruncate); err.failed()) return err;
  if (base::Err err = out.write(bytes); err.failed()) return err;
  return out.close();
}

namespace {

// Writes the bytes to a new file and renames it over `path`.
base::Err writeAndMove(OutFile& out, const std::string& tmp, const std::string& path,
                       const std::string& bytes, Sync sync) {
  if (base::Err err = out.write(bytes); err.failed()) return err;
  if (sync == Sync::kSynced) {
    if (base::Err err = out.sync(); err.failed()) return err;
  }
  if (base::Err err = out.close(); err.failed()) return err;
  return moveOver(tmp, path);
}

}  // namespace

base::Err replaceFile(const std::string& path, const std::string& bytes, int mode, Sync sync) {
  static std::atomic<unsigned> counter{0};
  std::string tmp =
      replacementName(path, std::to_string(processId()) + "-" + std::to_string(counter++));
  OutFile out;
  if (base::Err err = out.open(tmp, mode, OutFile::Open::kReplacement); err.failed()) return err;
  base::Err err = writeAndMove(out, tmp, path, bytes, sync);
  if (err.failed()) {
    (void)out.close();
    (void)removeFile(tmp);  // the error that counts is the one above
  }
  return err;
}

}  // namespace platform
