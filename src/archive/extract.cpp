// Taking frpc out of a release archive: the reader chosen by the extension,
// entries matched by base name.
#include "archive/extract.h"

#include <optional>

#include "archive/tar_gz.h"
#include "archive/zip.h"

namespace archive {

std::string baseName(const std::string& path) {
  size_t end = path.find_last_not_of("/\\");
  if (end == std::string::npos) return "";
  size_t begin = path.find_last_of("/\\", end);
  begin = begin == std::string::npos ? 0 : begin + 1;
  return path.substr(begin, end + 1 - begin);
}

base::Err extract(Source& archive, const std::string& ext, const std::string& wanted, Sink& out) {
  auto matches = [&](const std::string& name) {
    return !wanted.empty() && baseName(name) == wanted;
  };
  if (ext != ".zip") return readTarGz(archive, wanted, matches, out);

  // The whole directory is read before any entry, and only the first match
  // is kept.
  std::optional<ZipEntry> found;
  base::Err err = forEachZipEntry(archive, [&](const ZipEntry& e) {
    if (!found && matches(e.name)) found = e;
  });
  if (err.failed()) return err;
  if (!found) return base::fail(wanted + " not in archive");
  return readZipEntry(archive, *found, out);
}

Extracted extract(const std::string& archive, const std::string& ext, const std::string& wanted) {
  MemorySource source(archive);
  StringSink sink;
  base::Err err = extract(source, ext, wanted, sink);
  return {std::move(sink.bytes), err};
}

}  // namespace archive
