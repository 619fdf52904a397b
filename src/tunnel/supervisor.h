// `qv http`: reserve the name, write frpc's configuration, run frpc and
// restart it until stopped.
#pragma once

#include <string>
#include <vector>

#include "frpc/install.h"

namespace tunnel {

base::Err cmdHTTP(const std::vector<std::string>& args);

// The same with frpc from `release` (the tests' and benchmarks' own) in
// place of the official one.
base::Err cmdHTTP(const std::vector<std::string>& args, const frpc::FrpcSource& release);

}  // namespace tunnel
