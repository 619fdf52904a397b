// The built-in table of SHA-256 digests of the official frp release
// archives, by platform key ("windows_amd64"). Made at build time from
// frp_sha256_checksums.txt; a platform without a digest is absent.
#pragma once

#include <map>
#include <string>

namespace frpc {

const std::map<std::string, std::string>& frpcChecksums();

}  // namespace frpc
