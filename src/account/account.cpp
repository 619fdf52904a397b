// qv login and qv status.
#include "account/account.h"

#include "cli/messages.h"

void cmdLogin(const std::vector<std::string>&) { die("qv login is not built yet"); }

void cmdStatus() { die("qv status is not built yet"); }
