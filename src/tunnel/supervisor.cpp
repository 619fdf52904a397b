// The tunnel supervisor.
#include "tunnel/supervisor.h"

#include "cli/messages.h"
#include "tunnel/target.h"

void cmdHTTP(const std::vector<std::string>& args) {
  parseHTTPArgs("http", args);
  die("qv http is not built yet");
}
