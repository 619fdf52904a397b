// The anonymous key: obtained from the service, kept in anonymous.json and
// reused while it is valid for more than ten minutes.
#pragma once

#include "api/records.h"
#include "state/config.h"

// Gives a usable anonymous key for c.Host. Ends the program when none can
// be obtained.
anonKey anonymous(const config& c);
