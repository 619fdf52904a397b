// qv service and its sub-commands.
#include "service/service.h"

#include "cli/messages.h"

void cmdService(const std::vector<std::string>&) { die("qv service is not built yet"); }
