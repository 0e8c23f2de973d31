// lru_cache.h — a bounded map that drops its least recently used entry when
// full. Safe for concurrent use: it guards its own structure.
#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace travik::state {

template <typename K, typename V>
class LruCache {
 public:
  explicit LruCache(size_t capacity) : capacity_(capacity ? capacity : 1) {}

  // Inserts or replaces; either way the entry becomes the most recently used.
  void Add(const K& key, V value) {
    std::lock_guard lk(mu_);
    if (auto it = index_.find(key); it != index_.end()) {
      it->second->second = std::move(value);
      order_.splice(order_.end(), order_, it->second);
      return;
    }
    if (index_.size() >= capacity_) {
      index_.erase(order_.front().first);
      order_.pop_front();
    }
    order_.emplace_back(key, std::move(value));
    index_.emplace(key, std::prev(order_.end()));
  }

  std::optional<V> Get(const K& key) {
    std::lock_guard lk(mu_);
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    order_.splice(order_.end(), order_, it->second);
    return it->second->second;
  }

  bool Remove(const K& key) {
    std::lock_guard lk(mu_);
    auto it = index_.find(key);
    if (it == index_.end()) return false;
    order_.erase(it->second);
    index_.erase(it);
    return true;
  }

  // Values from the least to the most recently used.
  std::vector<V> Values() const {
    std::lock_guard lk(mu_);
    std::vector<V> out;
    out.reserve(order_.size());
    for (const auto& [k, v] : order_) out.push_back(v);
    return out;
  }

  size_t Len() const {
    std::lock_guard lk(mu_);
    return index_.size();
  }

 private:
  mutable std::mutex mu_;
  size_t capacity_;
  std::list<std::pair<K, V>> order_;
  std::unordered_map<K, typename std::list<std::pair<K, V>>::iterator> index_;
};

}  // namespace travik::state
