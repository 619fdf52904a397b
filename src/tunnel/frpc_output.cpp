// Pumping frpc's output through qv.
#include "tunnel/frpc_output.h"

#include "base/printable.h"

namespace tunnel {

FrpcOutput::FrpcOutput(state::Child& child, Writer out, Writer err, Reader read)
    : child_(child), out_(std::move(out)), err_(std::move(err)), read_(std::move(read)) {
  outThread_ = std::thread([this] { pump(platform::Stream::kOut, out_); });
  errThread_ = std::thread([this] { pump(platform::Stream::kErr, err_); });
}

FrpcOutput::~FrpcOutput() { drain(); }

void FrpcOutput::drain() {
  if (outThread_.joinable()) outThread_.join();
  if (errThread_.joinable()) errThread_.join();
}

void FrpcOutput::pump(platform::Stream stream, const Writer& write) {
  LineSplitter lines;
  auto pass = [&](const std::string& raw) {
    std::string text = withoutColours(raw);
    FrpcLine line = classify(text);
    if (!line.detail) write(base::printable(text) + "\n");
    std::lock_guard<std::mutex> lock(mu_);
    read_(line);
  };
  char buf[4096];
  for (;;) {
    size_t n = child_.read(stream, buf, sizeof buf);
    if (n == 0) break;
    for (const std::string& raw : lines.add(std::string_view(buf, n))) pass(raw);
  }
  // A last line without its line break, as frpc left it.
  if (lines.pending()) pass(lines.flush());
}

}  // namespace tunnel
