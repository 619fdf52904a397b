// `qv http --inspect`: the relay that frpc dials in place of the target, and
// the inspector that shows and replays what went through, on one thread of
// their own from start() until the object goes.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/result.h"

namespace inspect {

struct Options {
  std::string targetHost;  // the tunnel's target, as frpc would have dialled it
  std::string targetPort;
  std::string listenHost = "127.0.0.1";  // the inspector's: 127.0.0.1 or ::1
  int port = 4040;
  bool portChosen = false;  // false: the first free one of 4040 to 4059
  std::string version;      // qv's, for HAR's creator
  // Receives the log lines (one per exchange, and the target's silence).
  std::function<void(const std::string&)> log;
};

class Inspector {
 public:
  // Listens on both ports and starts the thread. An error names the address
  // that could not be had.
  static base::Result<std::unique_ptr<Inspector>> start(const Options& options);
  ~Inspector();
  Inspector(const Inspector&) = delete;
  Inspector& operator=(const Inspector&) = delete;

  // The port on 127.0.0.1 that frpc dials.
  int relayPort() const;
  // http://127.0.0.1:PORT/?secret=<secret>
  std::string address() const;

  struct State;

 private:
  explicit Inspector(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace inspect
