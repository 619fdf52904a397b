// Pumping frpc's output through qv.
#include "tunnel/frpc_output.h"

#include "base/printable.h"

namespace tunnel {

// The writers are set before the threads start, because the pumps may use them at once.
FrpcOutput::FrpcOutput(state::Child& child, Writer out, Writer err, Reader read)
    : child_(child), read_(std::move(read)) {
  out_.write = std::move(out);
  err_.write = std::move(err);
  outThread_ = std::thread([this] { pump(platform::Stream::kOut, out_); });
  errThread_ = std::thread([this] { pump(platform::Stream::kErr, err_); });
  partialThread_ = std::thread([this] { showPartials(); });
}

FrpcOutput::~FrpcOutput() { drain(); }

// Returns only when both streams have ended, as that is what stops the threads. A second call
// finds nothing to join.
void FrpcOutput::drain() {
  if (outThread_.joinable()) outThread_.join();
  if (errThread_.joinable()) errThread_.join();
  if (partialThread_.joinable()) partialThread_.join();
}

void FrpcOutput::pass(Pipe& pipe, const std::string& raw) {
  std::string text = withoutColours(raw);
  FrpcLine line = classify(text);
  // With "hel" already shown, the line "hello" adds only "lo" and the line break.
  std::string rest =
      text.compare(0, pipe.shown.size(), pipe.shown) == 0 ? text.substr(pipe.shown.size()) : text;
  pipe.shown.clear();
  pipe.shownRaw = 0;
  if (!line.detail) pipe.write(base::printable(rest) + "\n");
  // Runs with mu_ held, so calls for the two streams never overlap. Detail lines arrive here too,
  // though they are not written.
  read_(line);
}

void FrpcOutput::pump(platform::Stream stream, Pipe& pipe) {
  char buf[4096];
  for (;;) {
    // Read without the lock, so that waiting on one stream does not hold up the other.
    size_t n = child_.read(stream, buf, sizeof buf);
    std::lock_guard<std::mutex> lock(mu_);
    if (n == 0) {
      // A last line without its line break, as frpc left it.
      if (pipe.lines.pending()) pass(pipe, pipe.lines.flush());
      pipe.ended = true;
      cv_.notify_all();
      return;
    }
    bool wasPending = pipe.lines.pending();
    std::vector<std::string> whole = pipe.lines.add(std::string_view(buf, n));
    for (const std::string& raw : whole) pass(pipe, raw);
    // An unfinished line that began in this chunk.
    if (pipe.lines.pending() && (!wasPending || !whole.empty())) {
      // A line that merely grows keeps its old time, so slow output cannot keep putting off its
      // showing.
      pipe.since = std::chrono::steady_clock::now();
      cv_.notify_all();
    }
  }
}

void FrpcOutput::showPartials() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!(out_.ended && err_.ended)) {
    // The earliest unfinished line not shown in full yet, if any.
    Pipe* next = nullptr;
    for (Pipe* p : {&out_, &err_}) {
      if (p->lines.pending() && p->lines.peek().size() > p->shownRaw &&
          (!next || p->since < next->since))
        next = p;
    }
    if (!next) {
      // Any wake-up goes back through the loop, which checks everything afresh.
      cv_.wait(lock);
      continue;
    }
    auto due = next->since + kPartialLineWait;
    if (std::chrono::steady_clock::now() < due) {
      cv_.wait_until(lock, due);
      continue;
    }
    std::string text = withoutColours(next->lines.peek());
    // Set even when nothing gets written; otherwise a detail line would be picked again at once
    // and the loop would spin.
    next->shownRaw = next->lines.peek().size();
    if (classify(text).detail || text.compare(0, next->shown.size(), next->shown) != 0) continue;
    next->write(base::printable(text.substr(next->shown.size())));
    next->shown = text;
  }
}

}  // namespace tunnel
