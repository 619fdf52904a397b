// `qv http`: reserve the name, write frpc's configuration, run frpc and
// restart it until stopped.
#pragma once

#include <string>
#include <vector>

#include "frpc/install.h"
#include "ui/command.h"

namespace tunnel {

// The row of `qv http` (ui/command.h).
ui::Command httpCommand();

base::Err cmdHTTP(const ui::Call& call);

// The same with frpc from `release` (the tests' and benchmarks' own) in
// place of the official one.
base::Err cmdHTTP(const ui::Call& call, const frpc::FrpcSource& release);

}  // namespace tunnel
