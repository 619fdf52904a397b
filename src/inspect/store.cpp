// The bounded store of exchanges.
#include "inspect/store.h"

#include <algorithm>

namespace inspect {

Store::Store(size_t maxEntries, size_t maxBytes) : maxEntries_(maxEntries), maxBytes_(maxBytes) {}

// Ids only grow and entries join at the back, so the deque stays sorted by id; the binary searches
// in find and changed depend on that.
std::shared_ptr<Exchange> Store::add(Exchange e) {
  e.id = nextId_++;
  auto shared = std::make_shared<Exchange>(std::move(e));
  size_t cost = shared->cost();
  entries_.push_back({shared, cost});
  bytes_ += cost;
  trim();
  // Told after trim, so a listener that reads the store finds it within its bounds.
  tell(shared.get());
  return shared;
}

void Store::changed(const Exchange& e) {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), e.id,
                             [](const Entry& a, std::uint64_t id) { return a.exchange->id < id; });
  // Comparing the address too keeps an exchange that has dropped out from altering the count;
  // listeners still hear of it.
  if (it != entries_.end() && it->exchange.get() == &e) {
    size_t cost = e.cost();
    // Swaps the cost last counted for the new one: 900 bytes with an entry going from 200 to 500
    // gives 1200.
    bytes_ = bytes_ - it->cost + cost;
    it->cost = cost;
    trim();
  }
  tell(&e);
}

std::shared_ptr<const Exchange> Store::find(std::uint64_t id) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                             [](const Entry& a, std::uint64_t i) { return a.exchange->id < i; });
  if (it == entries_.end() || it->exchange->id != id) return nullptr;
  return it->exchange;
}

std::vector<std::shared_ptr<const Exchange>> Store::newestFirst() const {
  std::vector<std::shared_ptr<const Exchange>> out;
  out.reserve(entries_.size());
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) out.push_back(it->exchange);
  return out;
}

void Store::clear() {
  entries_.clear();
  bytes_ = 0;
  tell(nullptr);
}

int Store::listen(Listener l) {
  listeners_[nextListener_] = std::move(l);
  return nextListener_++;
}

void Store::unlisten(int id) { listeners_.erase(id); }

// The newest entry always stays, whatever it costs.
void Store::trim() {
  while (entries_.size() > 1 && (entries_.size() > maxEntries_ || bytes_ > maxBytes_)) {
    // Subtracts the stored cost, not a fresh one, since the exchange may have grown without a call
    // to changed yet.
    bytes_ -= entries_.front().cost;
    entries_.pop_front();
  }
}

void Store::tell(const Exchange* e) {
  // A listener may unlisten itself (a closed page): walk a copy of the keys.
  std::vector<int> ids;
  for (const auto& l : listeners_) ids.push_back(l.first);
  for (int id : ids) {
    auto it = listeners_.find(id);
    if (it != listeners_.end()) it->second(e);
  }
}

}  // namespace inspect
