#pragma once
// A map of bounded size that threads may share, for results that depend on
// their key alone (what git's object ids name never changes), so an entry is
// never stale: past the bound, the oldest entry makes room for the newest.

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace quarno {

template <class Value>
class BoundedCache {
 public:
  explicit BoundedCache(std::size_t capacity) : capacity_(capacity) {}

  std::optional<Value> get(const std::string& key) const {
    const std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }

  void put(const std::string& key, Value value) {
    const std::lock_guard lock(mutex_);
    const auto [it, fresh] = entries_.insert_or_assign(key, std::move(value));
    if (!fresh) return;
    order_.push_back(key);
    while (order_.size() > capacity_) {
      entries_.erase(order_.front());
      order_.pop_front();
    }
  }

 private:
  mutable std::mutex mutex_;
  std::size_t capacity_;
  std::unordered_map<std::string, Value> entries_;
  std::deque<std::string> order_;  // keys, oldest first
};

}  // namespace quarno
