// mark_filters.h — the process-wide registry of compiled mark-filter sets, one per certificate
// name. Read for every new mark under its reader lock; changed only when mark-filter packages
// are loaded or unloaded.
#pragma once

#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/marks/mark.h"

namespace zoral::plugins {

class PluginHost;

class MarkFilterSet {
 public:
  virtual ~MarkFilterSet() = default;
  // True when the mark must not be stored.
  virtual bool drops(const PluginHost& host, std::string_view signature, const marks::Mark& mark) const = 0;
};

class MarkFilters {
 public:
  static MarkFilters& instance();
  void set(std::string cert_name, std::shared_ptr<const MarkFilterSet> filters);
  void remove(std::string_view cert_name);
  // Asked under the reader lock; a certificate without filters drops nothing.
  bool drops(std::string_view cert_name, const PluginHost& host, std::string_view signature,
             const marks::Mark& mark) const;

 private:
  mutable std::shared_mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<const MarkFilterSet>> by_cert_;
};

}  // namespace zoral::plugins
