// frpc's standard output and error, read through pipes while it runs: each
// line passed on to the same stream of qv with its control characters made
// printable (frpc's colours dropped), and handed to qv's own reading of it.
#pragma once

#include <functional>
#include <string_view>
#include <thread>

#include "state/io.h"
#include "tunnel/frpc_lines.h"

namespace tunnel {

class FrpcOutput {
 public:
  using Writer = std::function<void(std::string_view)>;
  // Called for every line, from either stream's thread, one at a time.
  using Reader = std::function<void(const FrpcLine&)>;

  // Starts one thread per stream of `child`, which must outlive them.
  FrpcOutput(state::Child& child, Writer out, Writer err, Reader read);
  // Waits for both streams to end (drain()).
  ~FrpcOutput();
  FrpcOutput(const FrpcOutput&) = delete;
  FrpcOutput& operator=(const FrpcOutput&) = delete;

  // Waits until frpc has closed both streams and their last lines are out.
  void drain();

 private:
  void pump(platform::Stream stream, const Writer& write);

  state::Child& child_;
  Writer out_, err_;
  Reader read_;
  std::mutex mu_;  // one line at a time reaches read_
  std::thread outThread_, errThread_;
};

}  // namespace tunnel
