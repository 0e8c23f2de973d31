// mark_info.h — what a mark made from an event records about it: the
// information records of the payload, then the event's process when the
// host's process table knows it.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/events/events.h"
#include "core/shared/mark_info.h"

namespace zoral::types::events {

// The host context as the mark information sees it; the host context
// implements it over its own tables.
class MarkInfoSource {
 public:
  virtual ~MarkInfoSource() = default;
  // The process with this unique id in the host's process table.
  virtual std::optional<GenericProcessRef> find_process(std::string_view unique_id) const = 0;
  // Windows hosts: the file at this path in the host's file table.
  virtual std::optional<File> find_windows_file(std::string_view) const { return std::nullopt; }
};

// Platform of the host: 0 Windows, 1 Linux, 2 macOS.
std::vector<marks::MarkInfo> mark_info(const Events& payload, int platform, const MarkInfoSource& context);
std::vector<marks::MarkInfo> mark_info(const Event& event, int platform, const MarkInfoSource& context);

}  // namespace zoral::types::events
