// frpc's install path, and its download, verification and installation.
#include "frpc/install.h"

#include <string_view>
#include <vector>

#include "archive/extract.h"
#include "base/format.h"
#include "base/version.h"
#include "frpc/checksums.h"
#include "frpc/progress.h"
#include "platform/build_target.h"
#include "platform/console.h"
#include "platform/dir_lock.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/http.h"
#include "platform/process.h"
#include "platform/sha256.h"
#include "state/context.h"

namespace frpc {

namespace {

// The frp project's official release downloads.
const char* const kReleaseBaseURL = "https://github.com/fatedier/frp/releases/download/";

// A file being written with the SHA-256 digest of its bytes on the way.
// Its own error is kept apart from those of whoever feeds it. What was
// written can be read back through the same handle, as an archive.
class HashedFile : public archive::Sink, public archive::Source {
 public:
  base::Err create(const std::string& path, int mode) { return file_.create(path, mode); }
  base::Err write(std::string_view piece) override {
    hash_.update(piece);
    error_ = file_.write(piece);
    if (error_.ok()) size_ += piece.size();
    return error_;
  }
  std::uint64_t size() const override { return size_; }
  base::Err readAt(std::uint64_t offset, char* dst, size_t n) override {
    return file_.readAt(offset, dst, n);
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
  std::uint64_t size_ = 0;
};

// The archive, streamed through the size limit into `file` (a new file,
// left open to be unpacked from) and its digest. Gives the digest.
base::Result<std::string> download(state::Context& ctx, const FrpcSource& source,
                                   const std::string& url, HashedFile& file) {
  ProgressLine progress(platform::stderrIsTerminal(),
                        [&ctx](std::string_view text) { ctx.writeErr(text); });
  platform::HTTPRequest req;
  req.url = url;
  req.timeout = source.timeout;
  req.maxBody = source.maxBody;
  req.progress = [&](std::uint64_t got, std::int64_t total) { progress.update(got, total); };
  req.sink = [&](std::string_view piece) { return file.write(piece); };
  base::Result<platform::HTTPResponse> resp = ctx.network().request(req);
  progress.clear();
  if (!resp.ok()) return base::Error{base::format("download frpc: %v", {resp.error()})};
  if (resp->status != 200)
    return base::Error{base::format("download frpc: HTTP %d from %s", {resp->status, url})};
  // The file's own failure is no failure of the download.
  if (file.error().failed()) return *file.error();
  if (resp->readError.failed())
    return base::Error{base::format("download frpc: %v", {resp->readError})};
  return file.hexDigest();
}

// Takes the file named `name` out of `archive` into `to` (a new file,
// 0755). Gives the digest of its bytes.
base::Result<std::string> unpack(archive::Source& archive, const std::string& ext,
                                 const std::string& name, const std::string& to) {
  HashedFile file;
  if (base::Err err = file.create(to, 0755); err.failed()) return *err;
  base::Err err = archive::extract(archive, ext, name, file);
  base::Err closed = file.close();
  if (file.error().failed()) return *file.error();
  if (err.failed()) return base::Error{base::format("unpack frpc: %v", {err})};
  if (closed.failed()) return *closed;
  return file.hexDigest();
}

// The folders that make up `dir` below the home directory `home` that are
// missing now; removed again, if still empty, unless kept. The home itself
// is never among them: a run waiting for the install lock would make it
// again, and only the home's own maker gives it its private access.
class NewDirs {
 public:
  NewDirs(const std::string& dir, const std::string& home) {
    for (std::string d = dir; !d.empty() && d != home && !platform::exists(d);
         d = platform::dirOf(d)) {
      if (platform::dirOf(d) == d) break;
      made_.push_back(d);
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
  std::string buf(size_t{64} * 1024, '\0');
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

base::Result<std::string> frpcPath(state::Context& ctx) {
  const base::Result<std::string>& home = ctx.home();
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

namespace {

// Takes the lock on the install folder `dir`, making it (again) when the
// run that held it removed it on its way out. The home comes from its own
// maker, and the folders below it are as private. Gives whether another run
// held it meanwhile.
base::Result<bool> lockInstallDir(state::Context& ctx, platform::DirLock& lock,
                                  const std::string& dir) {
  for (int tries = 0; tries < 10; ++tries) {
    if (base::Result<std::string> made = ctx.makeHome(); !made.ok()) return made.error();
    if (base::Err err = platform::makePrivateDir(dir); err.failed()) return *err;
    bool waited = false;
    base::Result<platform::Locked> got = lock.lock(dir, [&] {
      waited = true;
      ctx.writeErr("qv: another qv is installing frpc; waiting for it ...\n");
    });
    if (!got.ok()) return got.error();
    if (*got != platform::Locked::kFolderGone) return waited;
  }
  return base::Error{"lock " + dir + ": the folder keeps being removed"};
}

// This run's own temporary name for `name` in `dir`; under the lock, any
// other temporary file there is left by a run that ended before it could
// remove it.
std::string tempName(const std::string& dir, const std::string& name) {
  return platform::joinPath(dir, name + "." + std::to_string(platform::processId()) + ".tmp");
}

void removeLeftovers(const std::string& dir) {
  auto names = platform::listDir(dir);
  if (!names.ok()) return;  // the install that follows fails with the reason
  for (const std::string& name : *names)
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0)
      (void)platform::removeFile(platform::joinPath(dir, name));
}

}  // namespace

base::Err installFrpc(state::Context& ctx, const FrpcSource& source, const std::string& path) {
  auto digest = source.checksums.find(source.platformKey);
  if (digest == source.checksums.end())
    return base::fail(
        base::format("no frpc build for %s. Install frpc %s yourself and set QV_FRPC=/path/to/frpc",
                     {source.platformKey, base::frpVersion}));
  std::string asset = assetName(source);
  std::string url = source.baseURL + "v" + base::frpVersion + "/" + asset;

  // The archive goes to a file in the install folder, and frpc to a twin
  // beside its place, so that neither is ever held whole in memory. Both
  // go on every way out, an interrupt included; so do the folders made for
  // them, unless frpc gets installed.
  std::string dir = platform::dirOf(path);
  const base::Result<std::string>& home = ctx.home();
  if (!home.ok()) return home.err();
  NewDirs newDirs(dir, *home);
  // One run at a time downloads, checks and renames here; the lock goes
  // before the folders it may remove (declared after them).
  platform::DirLock lock;
  base::Result<bool> waited = lockInstallDir(ctx, lock, dir);
  if (!waited.ok()) return waited.err();
  // A run that waited uses what the other one installed.
  if (*waited && platform::exists(path) && installedIntact(source, path)) {
    newDirs.keep();
    return std::nullopt;
  }
  ctx.writeErr(
      base::format("qv: downloading frpc %s (official frp release) ...\n", {base::frpVersion}));
  removeLeftovers(dir);
  platform::TempFile archiveFile(tempName(dir, asset));
  HashedFile archive;
  if (base::Err err = archive.create(archiveFile.path(), 0600); err.failed()) return err;
  base::Result<std::string> archiveDigest = download(ctx, source, url, archive);
  if (!archiveDigest.ok()) return archiveDigest.err();
  // Nothing from the archive is looked at before its digest matches; then
  // it is read through the handle its bytes were hashed from.
  if (*archiveDigest != digest->second)
    return base::fail(
        base::format("frpc download failed its checksum (%s). Not running it.", {asset}));
  std::string name = platform::baseName(path);
  platform::TempFile twin(tempName(dir, name));
  base::Result<std::string> frpcDigest = unpack(archive, source.ext, name, twin.path());
  if (!frpcDigest.ok()) return frpcDigest.err();
  if (base::Err err = archive.close(); err.failed()) return err;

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

base::Result<std::string> ensureFrpc(state::Context& ctx) {
  return ensureFrpc(ctx, officialSource());
}

base::Result<std::string> ensureFrpc(state::Context& ctx, const FrpcSource& source) {
  if (!ctx.settings().frpc.empty()) return ctx.settings().frpc;
  base::Result<std::string> path = frpcPath(ctx);
  if (!path.ok()) return path;
  if (platform::exists(*path) && installedIntact(source, *path)) return path;
  if (base::Err err = installFrpc(ctx, source, *path); err.failed()) return *err;
  return path;
}

Record compareWithRecord(const std::string& path) {
  base::Result<std::string> recorded = platform::readFile(recordPath(path));
  if (!recorded.ok()) return Record::kMissing;
  base::Result<std::string> digest = fileDigest(path);
  return digest.ok() && *digest + "\n" == *recorded ? Record::kMatches : Record::kChanged;
}

}  // namespace frpc
