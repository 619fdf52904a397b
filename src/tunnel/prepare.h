// Before each start of frpc: the account record and the tunnel name,
// retrying failures that may pass with a growing delay.
#pragma once

#include <string>

#include "api/records.h"
#include "state/config.h"
#include "tunnel/stop_queue.h"
#include "tunnel/target.h"

struct prepared {
  me account;
  nameResp name;
  bool ok = false;  // false when a stop notice came during a retry wait
};

prepared prepare(config& working, const target& where, const std::string& name, StopQueue& stops);
