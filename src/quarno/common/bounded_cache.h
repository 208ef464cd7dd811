#pragma once
// A map of bounded size that threads may share, for results that depend on
// their key alone (what git's object ids name never changes), so an entry is
// never stale: past the bound, the oldest entry makes room for the newest.
// The bound counts entries, or what each entry is said to cost as it is put.

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quarno {

template <class Value>
class BoundedCache {
 public:
  explicit BoundedCache(std::size_t capacity) : capacity_(capacity) {}

  std::optional<Value> get(const std::string& key) const {
    const std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second.value;
  }

  // get for many keys under one lock: threads that would each take it per
  // key wait on one another more than they look.
  std::vector<std::optional<Value>> get_many(const std::vector<std::string>& keys) const {
    std::vector<std::optional<Value>> out;
    out.reserve(keys.size());
    const std::lock_guard lock(mutex_);
    for (const auto& key : keys) {
      const auto it = entries_.find(key);
      out.push_back(it == entries_.end() ? std::nullopt : std::optional<Value>(it->second.value));
    }
    return out;
  }

  void put(const std::string& key, Value value, std::size_t cost = 1) {
    const std::lock_guard lock(mutex_);
    if (const auto found = entries_.find(key); found != entries_.end()) {
      // Replaced: the entry keeps its place, at its new cost.
      used_ = used_ - found->second.cost + cost;
      found->second = Entry{std::move(value), cost};
    } else {
      entries_.emplace(key, Entry{std::move(value), cost});
      order_.push_back(key);
      used_ += cost;
    }
    while (used_ > capacity_ && !order_.empty()) {
      const auto oldest = entries_.find(order_.front());
      used_ -= oldest->second.cost;
      entries_.erase(oldest);
      order_.pop_front();
    }
  }

 private:
  struct Entry {
    Value value;
    std::size_t cost;
  };

  mutable std::mutex mutex_;
  std::size_t capacity_;
  std::size_t used_ = 0;
  std::unordered_map<std::string, Entry> entries_;
  std::deque<std::string> order_;  // keys, oldest first
};

}  // namespace quarno
