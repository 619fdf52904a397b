// frpc's install path, and its download, verification and installation.
#include "frpc/install.h"
#include "state/home.h"

#include <string_view>
#include <vector>

#include "archive/extract.h"
#include "base/format.h"
#include "base/version.h"
#include "frpc/checksums.h"
#include "frpc/progress.h"
#include "platform/build_target.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/http.h"
#include "platform/sha256.h"
#include "state/config.h"

namespace frpc {

namespace {

// The frp project's official release downloads.
const char* const kReleaseBaseURL = "https://github.com/fatedier/frp/releases/download/";

// A file being written with the SHA-256 digest of its bytes on the way.
// Its own error is kept apart from those of whoever feeds it.
class HashedFile : public archive::Sink {
 public:
  base::Err create(const std::string& path, int mode) { return file_.create(path, mode); }
  base::Err write(std::string_view piece) override {
    hash_.update(piece);
    error_ = file_.write(piece);
    return error_;
  }
  // Closes the file; a write error seen earlier comes first.
  base::Err close() {
    base::Err closed = file_.close();
    return error_.failed() ? error_ : closed;
  }
  const base::Err& error() const { return error_; }
  std::string hexDigest() { return hash_.hexDigest(); }

 private:
  platform::OutFile file_;
  platform::SHA256 hash_;
  base::Err error_;
};

// The archive, streamed through the size limit into `to` (a new file) and
// its digest. Gives the digest.
base::Result<std::string> download(const FrpcSource& source, const std::string& url,
                                   const std::string& to) {
  HashedFile file;
  if (base::Err err = file.create(to, 0600); err.failed()) return *err;
  ProgressLine progress(platform::stderrIsTerminal());
  platform::HTTPRequest req;
  req.url = url;
  req.timeout = source.timeout;
  req.maxBody = source.maxBody;
  req.progress = [&](std::uint64_t got, std::int64_t total) { progress.update(got, total); };
  req.sink = [&](std::string_view piece) { return file.write(piece); };
  base::Result<platform::HTTPResponse> resp = platform::httpRequest(req);
  progress.clear();
  base::Err closed = file.close();
  if (!resp.ok()) return base::Error{base::format("download frpc: %v", {resp.error()})};
  if (resp->status != 200)
    return base::Error{base::format("download frpc: HTTP %d from %s", {resp->status, url})};
  // The file's own failure is no failure of the download.
  if (file.error().failed()) return *file.error();
  if (resp->readError.failed())
    return base::Error{base::format("download frpc: %v", {resp->readError})};
  if (closed.failed()) return *closed;
  return file.hexDigest();
}

// Takes the file named `name` out of the archive at `archivePath` into
// `to` (a new file, 0755). Gives the digest of its bytes.
base::Result<std::string> unpack(const std::string& archivePath, const std::string& ext,
                                 const std::string& name, const std::string& to) {
  archive::FileSource archive;
  if (base::Err err = archive.open(archivePath); err.failed()) return *err;
  HashedFile file;
  if (base::Err err = file.create(to, 0755); err.failed()) return *err;
  base::Err err = archive::extract(archive, ext, name, file);
  base::Err closed = file.close();
  if (file.error().failed()) return *file.error();
  if (err.failed()) return base::Error{base::format("unpack frpc: %v", {err})};
  if (closed.failed()) return *closed;
  return file.hexDigest();
}

// The folders that make up `dir`, from the home directory `home` down, that
// are missing now; removed again, if still empty, unless kept.
class NewDirs {
 public:
  NewDirs(const std::string& dir, const std::string& home) {
    for (std::string d = dir; !d.empty() && !platform::exists(d); d = platform::dirOf(d)) {
      made_.push_back(d);
      if (d == home || platform::dirOf(d) == d) break;
    }
  }
  ~NewDirs() {
    if (kept_) return;
    for (const std::string& d : made_) platform::removeEmptyDir(d);
  }
  NewDirs(const NewDirs&) = delete;
  NewDirs& operator=(const NewDirs&) = delete;
  void keep() { kept_ = true; }

 private:
  std::vector<std::string> made_;  // the deepest first
  bool kept_ = false;
};

// Beside the installed frpc: the SHA-256 digest of its own bytes, written
// after a verified install. The release's digests are those of the archives,
// so this is what an installed frpc is checked against before it runs.
std::string recordPath(const std::string& path) {
  return platform::joinPath(platform::dirOf(path), "frpc.sha256");
}

// The digest of a file, read a piece at a time.
base::Result<std::string> fileDigest(const std::string& path) {
  platform::InFile file;
  if (base::Err err = file.open(path); err.failed()) return *err;
  platform::SHA256 hash;
  std::string buf(64 * 1024, '\0');
  for (;;) {
    base::Result<size_t> n = file.read(&buf[0], buf.size());
    if (!n.ok()) return n.error();
    if (*n == 0) break;
    hash.update(std::string_view(buf.data(), *n));
  }
  return hash.hexDigest();
}

// True when the installed frpc may run as it is: when the table has no
// digest for this platform (there is nothing to download it again from), or
// when its bytes match the digest recorded at install.
bool installedIntact(const FrpcSource& source, const std::string& path) {
  if (source.checksums.count(source.platformKey) == 0) return true;
  base::Result<std::string> recorded = platform::readFile(recordPath(path));
  if (!recorded.ok()) return false;
  base::Result<std::string> digest = fileDigest(path);
  return digest.ok() && *digest + "\n" == *recorded;
}

}  // namespace

base::Result<std::string> frpcPath() {
  base::Result<std::string> home = state::home();
  if (!home.ok()) return home;
  std::string dir = platform::joinPath(platform::joinPath(*home, "frp"), base::frpVersion);
  return platform::joinPath(dir, std::string("frpc") + platform::kExeSuffix);
}

FrpcSource officialSource() {
  FrpcSource s;
  s.baseURL = kReleaseBaseURL;
  s.platformKey = platform::kReleaseKey;
  s.ext = platform::kReleaseArchiveExt;
  s.checksums = frpcChecksums();
  return s;
}

std::string assetName(const FrpcSource& source) {
  return base::format("frp_%s_%s%s", {base::frpVersion, source.platformKey, source.ext});
}

base::Err installFrpc(const FrpcSource& source, const std::string& path) {
  auto digest = source.checksums.find(source.platformKey);
  if (digest == source.checksums.end())
    return base::fail(
        base::format("no frpc build for %s. Install frpc %s yourself and set QV_FRPC=/path/to/frpc",
                     {source.platformKey, base::frpVersion}));
  std::string asset = assetName(source);
  std::string url = source.baseURL + "v" + base::frpVersion + "/" + asset;
  platform::writeErr(
      base::format("qv: downloading frpc %s (official frp release) ...\n", {base::frpVersion}));

  // The archive goes to a file in the install folder, and frpc to a twin
  // beside its place, so that neither is ever held whole in memory. Both
  // go on every way out, an interrupt included; so do the folders made for
  // them, unless frpc gets installed.
  std::string dir = platform::dirOf(path);
  base::Result<std::string> home = state::home();
  if (!home.ok()) return home.err();
  NewDirs newDirs(dir, *home);
  // A home directory made here stays owner-only like everywhere else; only
  // the install folder below it is 0755.
  if (base::Result<std::string> made = state::makeHome(); !made.ok()) return made.err();
  if (base::Err err = platform::makeDirs(dir, 0755); err.failed()) return err;
  platform::TempFile archiveFile(platform::joinPath(dir, asset + ".tmp"));
  // A file left by an earlier run goes first: each file here is a new one
  // (one that cannot go makes the create below fail).
  (void)platform::removeFile(archiveFile.path());
  base::Result<std::string> archiveDigest = download(source, url, archiveFile.path());
  if (!archiveDigest.ok()) return archiveDigest.err();
  // Nothing from the archive is looked at before its digest matches.
  if (*archiveDigest != digest->second)
    return base::fail(
        base::format("frpc download failed its checksum (%s). Not running it.", {asset}));
  std::string name = platform::baseName(path);
  platform::TempFile twin(path + ".tmp");
  (void)platform::removeFile(twin.path());  // as the archive's file
  base::Result<std::string> frpcDigest = unpack(archiveFile.path(), source.ext, name, twin.path());
  if (!frpcDigest.ok()) return frpcDigest.err();

  // The record of an earlier install goes first: until the new one is
  // written, the frpc at `path` counts as unverified; replaceFile below
  // reports a record that cannot be changed.
  std::string record = recordPath(path);
  (void)platform::removeFile(record);
  if (base::Err err = platform::renameFile(twin.path(), path); err.failed()) return err;
  twin.keep();
  newDirs.keep();
  return platform::replaceFile(record, *frpcDigest + "\n", 0644);
}

base::Result<std::string> ensureFrpc() { return ensureFrpc(officialSource()); }

base::Result<std::string> ensureFrpc(const FrpcSource& source) {
  std::string fromEnv = platform::envOr("QV_FRPC");
  if (!fromEnv.empty()) return fromEnv;
  base::Result<std::string> path = frpcPath();
  if (!path.ok()) return path;
  if (platform::exists(*path) && installedIntact(source, *path)) return path;
  if (base::Err err = installFrpc(source, *path); err.failed()) return *err;
  return path;
}

}  // namespace frpc
