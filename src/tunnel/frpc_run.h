// One run of frpc: start it with its configuration file, pass its output
// on through qv, wait for it to exit or for a stop notice, and on a stop
// ask it to end, forcing it after three seconds.
#pragma once

#include <chrono>
#include <string>

#include "base/result.h"
#include "state/context.h"
#include "tunnel/road.h"
#include "tunnel/stop_queue.h"

namespace tunnel {

struct FrpcRunEnd {
  bool stopped = false;  // a stop notice ended the run
  base::Err exit;        // frpc's exit result: none for status 0
  std::chrono::nanoseconds ran{0};
};

// An error when frpc cannot be started. frpc starts through the context's
// processes, and its run time is measured on its clock. frpc's standard
// output goes to the context's, its standard error to ours; both are
// drained before this returns.
base::Result<FrpcRunEnd> runFrpc(state::Context& ctx, const std::string& frpc,
                                 const std::string& configFile, const RoadInfo& info,
                                 StopQueue& stops);

}  // namespace tunnel
