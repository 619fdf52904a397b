// The exchange record's helpers.
#include "inspect/exchange.h"

namespace inspect {

namespace {

// Counts the characters and the two string objects of each header; what the vector reserves beyond
// its elements is left out.
size_t headersCost(const std::vector<Header>& headers) {
  size_t n = 0;
  for (const Header& h : headers) n += h.first.size() + h.second.size() + 2 * sizeof(std::string);
  return n;
}

}  // namespace

// Raw bytes and bodies count by capacity, since appending can reserve more than is used. The
// result grows while an exchange is being recorded, so an earlier figure goes stale.
size_t Exchange::cost() const {
  return sizeof(Exchange) + method.size() + path.size() + reason.size() + remote.size() +
         error.size() + raw.capacity() + request.body.capacity() + response.body.capacity() +
         headersCost(request.headers) + headersCost(response.headers);
}

bool sameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Folds ASCII letters alone, whatever the locale.
    char x = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] - 'A' + 'a') : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? char(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
  }
  return true;
}

std::string headerValue(const std::vector<Header>& headers, const std::string& name) {
  for (const Header& h : headers)
    if (sameName(h.first, name)) return h.second;
  // A header present with an empty value gives the same result.
  return "";
}

}  // namespace inspect
