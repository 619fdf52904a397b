// `qv http`: reserve the name, write frpc's configuration, run frpc and
// restart it until stopped.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "command/command.h"
#include "frpc/install.h"
#include "state/config.h"
#include "state/context.h"
#include "tunnel/stop_queue.h"
#include "tunnel/target.h"

namespace tunnel {

// The row of `qv http` (command/command.h).
command::Command httpCommand();

base::Err cmdHTTP(const command::Call& call);

// The same with frpc from `release` (the tests' and benchmarks' own) in
// place of the official one.
base::Err cmdHTTP(const command::Call& call, const frpc::FrpcSource& release);

// What a run of qv http has settled before its loop.
struct TunnelRun {
  HTTPArgs args;
  frpc::FrpcSource release;  // where frpc comes from when it must be installed
  state::Config working;     // config.json as last loaded, with what the run remembered
  std::string anonToken;     // this run's anonymous key, when there is no account
  std::string claimURL;      // where the anonymous tunnel can be kept
  std::string frpc;          // the frpc to run
  // What frpc dials: the target, or with --inspect the relay in front of it.
  std::optional<Target> local;
  std::string inspectLine;  // logged after the banner, with --inspect
};

// The configuration, the anonymous key when there is no account, and frpc,
// installed, for the parsed arguments.
base::Result<TunnelRun> setUpTunnel(state::Context& ctx, const HTTPArgs& args,
                                    const frpc::FrpcSource& release);

// The loop: reserve the name, write the file, run frpc, and after it ends
// wait the restart delay and go again, until a stop notice in `stops`.
// No error when a stop ended it.
base::Err superviseTunnel(state::Context& ctx, TunnelRun& run, StopQueue& stops);

}  // namespace tunnel
