// Reads one connection's HTTP/1.x exchanges beside the relayed bytes, with
// Beast's parser, into the store. It sees copies of the bytes and never
// changes what is relayed. After a 101 answer it only counts the bytes each
// way; after bytes it cannot parse it records nothing more on the connection.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "inspect/store.h"

namespace inspect {

class Recorder {
 public:
  // Told of each exchange that ends (its response came, or the connection
  // ended without it).
  using Finished = std::function<void(const Exchange&)>;

  // `replayOf` marks the exchanges of a replay.
  Recorder(Store& store, Finished finished, std::uint64_t replayOf = 0);
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  void fromVisitor(std::string_view bytes);
  void fromTarget(std::string_view bytes);
  // The target closed its side: a response read until the end is complete.
  void targetEnded();
  // The connection ended: exchanges still open end as they are, with
  // `why` as their error (a default text when empty).
  void close(const std::string& why = "");

  // Whether it stopped parsing: upgraded (101) or unreadable bytes.
  bool passingThrough() const { return mode_ != Mode::kHTTP; }
  // Exchanges that have a request and no final response yet.
  size_t waiting() const { return waiting_.size(); }
  // The id of the newest exchange begun here; 0 before the first.
  std::uint64_t newestId() const { return newestId_; }

  struct Parsers;

 private:
  enum class Mode { kHTTP, kUpgraded, kLost };
  friend struct Parsers;

  void feedRequests(std::string_view bytes);
  void feedResponses(std::string_view bytes);
  void requestDone();
  void responseDone();
  void finish(const std::shared_ptr<Exchange>& e, const std::string& error);
  void lose();

  Store& store_;
  Finished finished_;
  std::uint64_t replayOf_;
  Mode mode_ = Mode::kHTTP;
  std::unique_ptr<Parsers> parsers_;
  std::string visitorRest_;  // bytes the request parser needs more to read
  std::string targetRest_;
  std::shared_ptr<Exchange> reading_;              // the request being read
  std::deque<std::shared_ptr<Exchange>> waiting_;  // requests waiting for their answers
  std::shared_ptr<Exchange> upgraded_;             // the exchange that answered 101
  bool heldRequests_ = false;  // an upgrade request went by: the next bytes wait for its answer
  bool interim_ = false;       // the response being read is a 1xx other than 101
  std::uint64_t newestId_ = 0;
  std::uint64_t heldBytes_ = 0;  // visitor bytes after an upgrade request
};

}  // namespace inspect
