// frpc's configuration file for one tunnel, and TOML quoting.
#pragma once

#include <regex>
#include <string>

#include "api/records.h"
#include "state/config.h"
#include "tunnel/target.h"

namespace tunnel {

// Tunnel names: 3 to 40 of a-z, 0-9 and "-", not starting or ending with "-".
const std::regex& namePattern();

// An error ("the server sent an invalid tunnel name ...") for a name from
// the service that does not match namePattern: it goes into no file.
base::Err checkTunnelName(const std::string& name);

// A text as a TOML basic string (a JSON string literal), braces written as
// \u007b and \u007d so that frpc's template step leaves them alone.
std::string toml(const std::string& text);

// A text fit for the comment on the first line: control characters become
// spaces, bytes that are not UTF-8 become U+FFFD, and braces %7B and %7D.
std::string commentText(const std::string& text);

// The configuration file's text; with a proxy URL, one more line after
// transport.protocol names it.
std::string frpcConfigText(const state::Config& c, const api::Me& account,
                           const api::NameResp& name, const Target& where,
                           const std::string& proxyURL = "");

struct FrpcFile {
  std::string path;
  std::string refusedProxy;  // a proxy frpc cannot use, left out of the file
  std::string proxy;         // the proxy the file names (transport.proxyURL); empty: none
};

// Writes home/frpc-<name>.toml with the proxy frpcProxy finds. An error for
// an invalid tunnel name or a failed write.
base::Result<FrpcFile> writeFrpcConfig(state::Context& ctx, const state::Config& c,
                                       const api::Me& account, const api::NameResp& name,
                                       const Target& where);

}  // namespace tunnel
