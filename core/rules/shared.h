// shared.h — an engine-wide object behind a reader-writer lock, reached through a
// reference-counted handle. Readers take the shared lock for one use; a reload changes the
// content under the exclusive lock, so every holder of the handle sees it at its next use.
#pragma once

#include <memory>
#include <shared_mutex>
#include <utility>

namespace zoral::rules {

template <class T>
struct Shared {
  mutable std::shared_mutex lock;
  T value{};
};

template <class T>
using SharedHandle = std::shared_ptr<Shared<T>>;

template <class T>
SharedHandle<T> make_shared_handle(T value = T{}) {
  auto h = std::make_shared<Shared<T>>();
  h->value = std::move(value);
  return h;
}

}  // namespace zoral::rules
