// qv doctor: each link of the road from this machine to a working URL,
// checked in order, one line each (or one JSON document), exit status 1
// when any failed.
#pragma once

#include "base/result.h"
#include "command/command.h"
#include "doctor/finding.h"
#include "doctor/road.h"

namespace doctor {

// The row of the command (command/command.h).
command::Command doctorCommand();

base::Err cmdDoctor(const command::Call& call);

// Every check in order over the road: what cmdDoctor reports.
Findings examine(Road& road);

}  // namespace doctor
