// Making sure frpc is there: QV_FRPC, or the installed copy, or a verified
// download of the official frp release.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "base/result.h"
#include "state/context.h"

namespace frpc {

// home/frp/<frpVersion>/frpc(.exe); creates nothing.
base::Result<std::string> frpcPath(state::Context& ctx);

// The frpc to run: QV_FRPC, or the installed one, downloaded first when it
// is missing or, where the table has a digest for this platform, when its
// bytes no longer match the digest recorded at install.
base::Result<std::string> ensureFrpc(state::Context& ctx);

// Where frpc is downloaded from and what the archive must match.
struct FrpcSource {
  std::string baseURL;      // the release-download location; "v<version>/<asset>" follows
  std::string platformKey;  // "windows_amd64"
  std::string ext;          // the archive's extension: ".zip"
  std::map<std::string, std::string> checksums;  // SHA-256 by platform key
  std::chrono::milliseconds timeout{300000};     // the whole exchange
  std::uint64_t maxBody = 209715200;             // 200 MiB; a longer download is refused
};

// The official frp release for this build, checked against the built-in
// table.
FrpcSource officialSource();

// "frp_<version>_<key><ext>"
std::string assetName(const FrpcSource& source);

// Downloads the archive, checks its digest, takes frpc out and installs it
// at `path` through a temporary file of the run's own, then records frpc's
// own digest in "frpc.sha256" beside it; all of it under a lock on the
// install folder. A run that had to wait for the lock uses the frpc the
// other one installed, when it is intact. The error's message is the whole
// message for the user.
base::Err installFrpc(state::Context& ctx, const FrpcSource& source, const std::string& path);

// How the installed frpc at `path` compares with the digest recorded beside
// it at install: the same, changed since (or unreadable), or no record.
enum class Record { kMatches, kChanged, kMissing };
Record compareWithRecord(const std::string& path);

// ensureFrpc() with the download and digests of `source`.
base::Result<std::string> ensureFrpc(state::Context& ctx, const FrpcSource& source);

}  // namespace frpc
