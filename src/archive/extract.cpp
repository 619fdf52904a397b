// Taking frpc out of a release archive: the reader chosen by the extension,
// entries matched by base name.
#include "archive/extract.h"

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

Extracted extract(const std::string& archive, const std::string& ext, const std::string& wanted) {
  auto matches = [&](const std::string& name) {
    return !wanted.empty() && baseName(name) == wanted;
  };
  if (ext != ".zip") return readTarGz(archive, wanted, matches);

  base::Result<std::vector<ZipEntry>> entries = readZipDirectory(archive);
  if (!entries.ok()) return {"", entries.err()};
  for (const ZipEntry& e : *entries) {
    if (matches(e.name)) return readZipEntry(archive, e);
  }
  return {"", base::fail(wanted + " not in archive")};
}

}  // namespace archive
