// One recorded HTTP exchange: the request, the response, and what is known
// of the connection that carried them.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace inspect {

// What is kept of each body; beyond it only the length is counted.
constexpr size_t kMaxBody = 1 << 20;

using Header = std::pair<std::string, std::string>;

// One message of an exchange, as the recorder saw it.
struct Message {
  std::vector<Header> headers;  // in the order they came
  std::uint64_t bodySize = 0;   // bytes of body seen (after chunked framing)
  std::string body;             // the first kMaxBody bytes of it
  bool complete = false;        // the whole message went by
};

struct Exchange {
  std::uint64_t id = 0;
  std::uint64_t replayOf = 0;  // the id this one replays; 0 for none
  std::chrono::system_clock::time_point started;
  std::chrono::steady_clock::time_point startedSteady;
  std::chrono::steady_clock::duration duration{};
  std::string method;
  std::string path;
  int version = 11;  // 10 or 11
  int status = 0;    // 0 while no response came
  std::string reason;
  std::string remote;  // X-Forwarded-For's first address, or X-Real-IP
  Message request;
  Message response;
  bool done = false;
  bool websocket = false;       // answered 101: then the bytes each way are counted
  std::uint64_t bytesUp = 0;    // after 101, from the visitor
  std::uint64_t bytesDown = 0;  // after 101, from the target
  std::string error;            // why the exchange ended without its response
  // The request's bytes as they came, for replay; empty and `rawWhole`
  // false once they are longer than kMaxBody plus the header limit.
  std::string raw;
  bool rawWhole = true;

  // The memory the exchange holds, roughly: what the store counts.
  size_t cost() const;
};

// The value of the first header `name` (compared without case); empty when
// there is none.
std::string headerValue(const std::vector<Header>& headers, const std::string& name);

// Compares two header names as HTTP does, without regard to letter case.
bool sameName(const std::string& a, const std::string& b);

}  // namespace inspect
