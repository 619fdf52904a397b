// frpc's standard output and error, read through pipes while it runs: each
// line passed on to the same stream of qv with its control characters made
// printable (frpc's colours dropped), and handed to qv's own reading of it.
// A line that stays unfinished is shown as far as it goes after 100 ms.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "state/io.h"
#include "tunnel/frpc_lines.h"

namespace tunnel {

// How long an unfinished line waits before what there is of it is shown.
constexpr std::chrono::milliseconds kPartialLineWait(100);

class FrpcOutput {
 public:
  using Writer = std::function<void(std::string_view)>;
  // Called for every line, from either stream's thread, one at a time.
  using Reader = std::function<void(const FrpcLine&)>;

  // Starts one thread per stream of `child`, which must outlive them, and
  // one that shows unfinished lines.
  FrpcOutput(state::Child& child, Writer out, Writer err, Reader read);
  // Waits for both streams to end (drain()).
  ~FrpcOutput();
  FrpcOutput(const FrpcOutput&) = delete;
  FrpcOutput& operator=(const FrpcOutput&) = delete;

  // Waits until frpc has closed both streams and their last lines are out.
  void drain();

 private:
  struct Pipe {
    Writer write;
    LineSplitter lines;
    std::string shown;    // what was shown of the unfinished line (colours out)
    size_t shownRaw = 0;  // how much of its bytes had come by then
    std::chrono::steady_clock::time_point since;  // when the unfinished line began
    bool ended = false;
  };

  void pump(platform::Stream stream, Pipe& pipe);
  // With mu_ held: one whole line, less what was shown of it already.
  void pass(Pipe& pipe, const std::string& raw);
  void showPartials();

  state::Child& child_;
  Reader read_;
  std::mutex mu_;  // the pipes' state; one line at a time reaches read_
  std::condition_variable cv_;
  Pipe out_, err_;
  std::thread outThread_, errThread_, partialThread_;
};

}  // namespace tunnel
