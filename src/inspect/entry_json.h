// The exchanges as the inspector's API gives them: one entry, the list, and
// a HAR 1.2 log. Authorization, Cookie, Set-Cookie and Proxy-Authorization
// values are masked unless `reveal` is set.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "inspect/exchange.h"
#include "json/json.h"

namespace inspect {

// What a masked header value reads.
inline constexpr const char* kMasked = "(hidden)";

// Whether a header's value is masked unless revealed.
bool maskedHeader(const std::string& name);

// A time as RFC 3339 in UTC with milliseconds: 2026-12-15T05:20:00.123Z.
std::string rfc3339(std::chrono::system_clock::time_point t);

// One entry (the manual page lists its fields).
void writeEntry(json::Writer& w, const Exchange& e, bool reveal);
std::string entryJSON(const Exchange& e, bool reveal);

// {"requests": [entries]}, in the order given (newest first).
std::string listJSON(const std::vector<std::shared_ptr<const Exchange>>& list, bool reveal);

// A HAR 1.2 log of the exchanges, oldest first.
std::string harJSON(const std::vector<std::shared_ptr<const Exchange>>& list, bool reveal,
                    const std::string& creatorVersion);

}  // namespace inspect
