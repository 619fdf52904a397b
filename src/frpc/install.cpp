// frpc's install path, and its download, verification and installation.
#include "frpc/install.h"
#include "state/home.h"

#include "archive/extract.h"
#include "base/version.h"
#include "frpc/checksums.h"
#include "frpc/progress.h"
#include "platform/build_target.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/http.h"
#include "platform/sha256.h"
#include "state/config.h"
#include "ui/messages.h"

namespace frpc {

namespace {

// The frp project's official release downloads.
const char* const kReleaseBaseURL = "https://github.com/fatedier/frp/releases/download/";

std::string dirOf(const std::string& path) {
  return path.substr(0, path.find_last_of(platform::kPathSeparator));
}

// The archive's bytes, read through the size limit.
base::Result<std::string> download(const FrpcSource& source, const std::string& url) {
  ProgressLine progress(platform::stderrIsTerminal());
  platform::HttpRequest req;
  req.url = url;
  req.timeout = source.timeout;
  req.maxBody = source.maxBody;
  req.progress = [&](std::uint64_t got, std::int64_t total) { progress.update(got, total); };
  base::Result<platform::HttpResponse> resp = platform::httpRequest(req);
  progress.clear();
  if (!resp.ok()) return base::Error{base::format("download frpc: %v", {resp.error()})};
  if (resp->status != 200)
    return base::Error{base::format("download frpc: HTTP %d from %s", {resp->status, url})};
  if (resp->readError) return base::Error{base::format("download frpc: %v", {resp->readError})};
  return std::move(resp->body);
}

// Beside the installed frpc: the SHA-256 digest of its own bytes, written
// after a verified install. The release's digests are those of the archives,
// so this is what an installed frpc is checked against before it runs.
std::string recordPath(const std::string& path) {
  return platform::joinPath(dirOf(path), "frpc.sha256");
}

std::string recordText(const std::string& bytes) { return platform::sha256Hex(bytes) + "\n"; }

// True when the installed frpc may run as it is: when the table has no
// digest for this platform (there is nothing to download it again from), or
// when its bytes match the digest recorded at install.
bool installedIntact(const FrpcSource& source, const std::string& path) {
  if (source.checksums.count(source.platformKey) == 0) return true;
  base::Result<std::string> recorded = platform::readFile(recordPath(path));
  if (!recorded.ok()) return false;
  base::Result<std::string> bytes = platform::readFile(path);
  return bytes.ok() && recordText(*bytes) == *recorded;
}

}  // namespace

std::string frpcPath() {
  std::string dir = platform::joinPath(platform::joinPath(state::home(), "frp"), base::frpVersion);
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

  base::Result<std::string> archive = download(source, url);
  if (!archive.ok()) return archive.err();
  // Nothing from the archive is looked at before its digest matches.
  if (platform::sha256Hex(*archive) != digest->second)
    return base::fail(
        base::format("frpc download failed its checksum (%s). Not running it.", {asset}));
  std::string name = path.substr(path.find_last_of(platform::kPathSeparator) + 1);
  archive::Extracted frpc = archive::extract(*archive, source.ext, name);
  if (frpc.err) return base::fail(base::format("unpack frpc: %v", {frpc.err}));
  archive->clear();
  archive->shrink_to_fit();

  // A home directory made here stays owner-only like everywhere else; only
  // the install folder below it is 0755.
  if (base::Err err = state::makeHome()) return err;
  if (base::Err err = platform::makeDirs(dirOf(path), 0755)) return err;
  // The record of an earlier install goes first: until the new one is
  // written, the frpc at `path` counts as unverified.
  std::string record = recordPath(path);
  platform::removeFile(record);
  // A file left by an earlier run goes first, so the new one gets 0755.
  std::string tmp = path + ".tmp";
  platform::removeFile(tmp);
  if (base::Err err = platform::writeFile(tmp, frpc.bytes, 0755)) return err;
  if (base::Err err = platform::renameFile(tmp, path)) return err;
  return platform::replaceFile(record, recordText(frpc.bytes), 0644);
}

std::string ensureFrpc() { return ensureFrpc(officialSource()); }

std::string ensureFrpc(const FrpcSource& source) {
  std::string fromEnv = platform::envOr("QV_FRPC");
  if (!fromEnv.empty()) return fromEnv;
  std::string path = frpcPath();
  if (platform::exists(path) && installedIntact(source, path)) return path;
  if (base::Err err = installFrpc(source, path)) ui::die("%v", *err);
  return path;
}

}  // namespace frpc
