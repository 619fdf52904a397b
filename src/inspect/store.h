// The recorded exchanges: the newest 500 and at most 64 MiB, older ones
// dropping out, with listeners told of each new or changed one. Used from
// the inspector's one thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "inspect/exchange.h"

namespace inspect {

class Store {
 public:
  // Told of each new or changed exchange; null after clear().
  using Listener = std::function<void(const Exchange*)>;

  explicit Store(size_t maxEntries = 500, size_t maxBytes = size_t(64) << 20);

  // Adds an exchange as the newest, with the next id, and tells the listeners.
  std::shared_ptr<Exchange> add(Exchange e);
  // After a change to an exchange the store holds (or held): counts it
  // again, drops the oldest beyond the bounds, and tells the listeners.
  void changed(const Exchange& e);

  // The exchange with this id, or null.
  std::shared_ptr<const Exchange> find(std::uint64_t id) const;
  std::vector<std::shared_ptr<const Exchange>> newestFirst() const;
  void clear();

  size_t size() const { return entries_.size(); }
  size_t bytes() const { return bytes_; }

  int listen(Listener l);
  void unlisten(int id);
  void unlistenAll() { listeners_.clear(); }

 private:
  struct Entry {
    std::shared_ptr<Exchange> exchange;
    size_t cost;
  };
  void trim();
  void tell(const Exchange* e);

  size_t maxEntries_;
  size_t maxBytes_;
  std::deque<Entry> entries_;  // oldest first, so in order of id
  size_t bytes_ = 0;
  std::uint64_t nextId_ = 1;
  std::map<int, Listener> listeners_;
  int nextListener_ = 1;
};

}  // namespace inspect
