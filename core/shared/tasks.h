// tasks.h — what the scheduled-task events carry: the command line a task
// runs (Cmdline) and its triggers (Trigger), with the triggers' own records.
// Start times and boundaries are kept exactly as received.
#pragma once

#include "core/shared/file.h"

namespace zoral::types::tasks {

struct Cmdline {
  std::string binary;
  std::vector<std::string> args;
  static constexpr auto serde = sz::record<Cmdline>("Cmdline", "zoral::types::tasks",
      sz::field(&Cmdline::binary, "binary").omit_if_empty().loose(),
      sz::field(&Cmdline::args, "args").omit_if_empty().loose());
};

struct LogonStruct {
  bool enabled = false;
  std::string user_id;
  static constexpr auto serde = sz::record<LogonStruct>("LogonStruct", "zoral::types::tasks",
      sz::field(&LogonStruct::enabled, "enabled").defaulted(),
      sz::field(&LogonStruct::user_id, "user_id").omit_if_empty().loose());
};

struct TimeStruct {
  bool enabled = false;
  std::optional<Duration> interval;
  std::optional<std::string> start;
  static constexpr auto serde = sz::record<TimeStruct>("TimeStruct", "zoral::types::tasks",
      sz::field(&TimeStruct::enabled, "enabled").defaulted(),
      sz::field(&TimeStruct::interval, "interval").omit_if_absent(),
      sz::field(&TimeStruct::start, "start").omit_if_absent());
};

struct CalendarPeriodTag {
  static constexpr std::string_view kName = "CalendarPeriod", kNamespace = "zoral::types::tasks";
};
using CalendarPeriod = sz::Tagged<CalendarPeriodTag, sz::Case<"Days", std::uint64_t>, sz::Unit<"Weeks">, sz::Unit<"Months">>;

struct CalendarStruct {
  std::optional<std::string> start_boundary;
  std::optional<std::string> end_boundary;
  bool enabled = false;
  std::optional<CalendarPeriod> period;
  static constexpr auto serde = sz::record<CalendarStruct>("CalendarStruct", "zoral::types::tasks",
      sz::field(&CalendarStruct::start_boundary, "start_boundary").omit_if_absent(),
      sz::field(&CalendarStruct::end_boundary, "end_boundary").omit_if_absent(),
      sz::field(&CalendarStruct::enabled, "enabled").defaulted(),
      sz::field(&CalendarStruct::period, "period").omit_if_absent());
};

struct EventStruct {
  bool enabled = false;
  std::optional<std::string> subscription;
  static constexpr auto serde = sz::record<EventStruct>("EventStruct", "zoral::types::tasks",
      sz::field(&EventStruct::enabled, "enabled").defaulted(),
      sz::field(&EventStruct::subscription, "subscription").omit_if_absent());
};

struct TriggerTag {
  static constexpr std::string_view kName = "Trigger", kNamespace = "zoral::types::tasks";
};
using Trigger = sz::Tagged<TriggerTag, sz::Case<"LogonTrigger", LogonStruct>, sz::Case<"BootTrigger", bool>,
                           sz::Case<"TimeTrigger", TimeStruct>, sz::Case<"CalendarTrigger", CalendarStruct>,
                           sz::Case<"IdleTrigger", bool>, sz::Case<"EventTrigger", EventStruct>>;

}  // namespace zoral::types::tasks

// Compiled once, in tasks.cc.
namespace zoral::serde {
extern template struct Codec<types::tasks::Cmdline>;
extern template struct Codec<types::tasks::LogonStruct>;
extern template struct Codec<types::tasks::TimeStruct>;
extern template struct Codec<types::tasks::CalendarPeriod>;
extern template struct Codec<types::tasks::CalendarStruct>;
extern template struct Codec<types::tasks::EventStruct>;
extern template struct Codec<types::tasks::Trigger>;
}  // namespace zoral::serde
