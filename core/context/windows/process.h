// process.h — the engine's record of one Windows process as host contexts keep it, with its
// four older stored layouts. Written tagged "V5"; older layouts (and untagged objects) are
// read and brought forward one step at a time.
#pragma once

#include <map>
#include <set>

#include "core/records/clonable_rw_lock.h"
#include "core/serde/versioned.h"
#include "core/shared/file.h"

namespace zoral::context::windows {

namespace sz = ::zoral::serde;
using Environment = std::map<std::string, std::string>;

#define ZW_COMMON_HEAD(T)                                                                                  \
  sz::field(&T::event_id, "event_id").omit_if_empty(), sz::field(&T::cmdline, "cmdline").omit_if_absent(), \
      sz::field(&T::id, "id"), sz::field(&T::parent_process_id, "parent_process_id"),                       \
      sz::field(&T::parent_process_unique_id, "parent_process_unique_id").omit_if_absent(),                 \
      sz::field(&T::parent_image_path, "parent_image_path").omit_if_absent()
#define ZW_COMMON_MID(T)                                                                                         \
  sz::field(&T::image, "image").omit_if_absent(), sz::field(&T::unique_id, "unique_id").omit_if_empty(),          \
      sz::field(&T::environment, "environment").omit_if_absent().hidden(),                                        \
      sz::field(&T::create_time, "create_time").omit_if_absent(),                                                 \
      sz::field(&T::is_recursion_notified, "is_recursion_notified").hidden().unlisted(),                          \
      sz::field(&T::injected, "injected"), sz::field(&T::alive, "alive"), sz::field(&T::tags, "tags").omit_if_absent()

#define ZW_HEAD_MEMBERS                                                       \
  std::string event_id;                                                       \
  std::optional<std::string> cmdline;                                         \
  std::uint64_t id = 0, parent_process_id = 0;                                \
  std::optional<std::string> parent_process_unique_id, parent_image_path;
#define ZW_MID_MEMBERS(Flag)                     \
  std::optional<types::File> image;              \
  std::string unique_id;                         \
  std::optional<Environment> environment;        \
  std::optional<std::int64_t> create_time;       \
  Flag is_recursion_notified{};                  \
  bool injected = false, alive = false;          \
  std::optional<std::set<std::string>> tags;

struct ProcessV1 {
  ZW_HEAD_MEMBERS
  ZW_MID_MEMBERS(bool)
  static constexpr auto serde = sz::record<ProcessV1>("ProcessV1", "zoral::types::windows",
      ZW_COMMON_HEAD(ProcessV1), ZW_COMMON_MID(ProcessV1)).defaulted();
};

struct ProcessV2 {
  ZW_HEAD_MEMBERS
  ZW_MID_MEMBERS(bool)
  std::optional<std::uint64_t> integrity_level, impersonation_integrity_level;
  static constexpr auto serde = sz::record<ProcessV2>("ProcessV2", "zoral::types::windows",
      ZW_COMMON_HEAD(ProcessV2), ZW_COMMON_MID(ProcessV2),
      sz::field(&ProcessV2::integrity_level, "integrity_level").omit_if_absent(),
      sz::field(&ProcessV2::impersonation_integrity_level, "impersonation_integrity_level").omit_if_absent())
      .defaulted();
};

struct ProcessV3 {
  ZW_HEAD_MEMBERS
  ZW_MID_MEMBERS(bool)
  std::optional<std::uint64_t> integrity_level, impersonation_integrity_level;
  std::optional<bool> abort_check_sign;
  static constexpr auto serde = sz::record<ProcessV3>("ProcessV3", "zoral::types::windows",
      ZW_COMMON_HEAD(ProcessV3), ZW_COMMON_MID(ProcessV3),
      sz::field(&ProcessV3::integrity_level, "integrity_level").omit_if_absent(),
      sz::field(&ProcessV3::impersonation_integrity_level, "impersonation_integrity_level").omit_if_absent(),
      sz::field(&ProcessV3::abort_check_sign, "abort_check_sign").omit_if_absent())
      .defaulted();
};

// The 21 keys of the current record; the recursion flag is a plain value here.
template <class Flag>
struct ProcessFieldsOf {
  ZW_HEAD_MEMBERS
  std::optional<std::string> parent_cmdline;
  ZW_MID_MEMBERS(Flag)
  std::optional<std::uint64_t> integrity_level, impersonation_integrity_level;
  std::optional<bool> abort_check_sign, display, is_suspicious;
  std::optional<std::vector<std::uint8_t>> dumps;

  using F = ProcessFieldsOf;
  static constexpr auto serde = sz::record<F>(std::is_same_v<Flag, bool> ? "ProcessV4" : "Process",
      "zoral::types::windows",
      ZW_COMMON_HEAD(F), sz::field(&F::parent_cmdline, "parent_cmdline").omit_if_absent(), ZW_COMMON_MID(F),
      sz::field(&F::integrity_level, "integrity_level").omit_if_absent(),
      sz::field(&F::impersonation_integrity_level, "impersonation_integrity_level").omit_if_absent(),
      sz::field(&F::abort_check_sign, "abort_check_sign").omit_if_absent(),
      sz::field(&F::display, "display").omit_if_absent(), sz::field(&F::is_suspicious, "is_suspicious").omit_if_absent(),
      sz::field(&F::dumps, "dumps").omit_if_absent())
      .defaulted();
};
#undef ZW_COMMON_HEAD
#undef ZW_COMMON_MID
#undef ZW_HEAD_MEMBERS
#undef ZW_MID_MEMBERS

using ProcessV4 = ProcessFieldsOf<bool>;
using ProcessFields = ProcessFieldsOf<types::ClonableRwLock<bool>>;

struct ProcessFamily {
  using Layouts = std::tuple<ProcessV1, ProcessV2, ProcessV3, ProcessV4, ProcessFields>;
  static constexpr sz::VersionScheme kScheme = sz::VersionScheme::TaggedWithFallback;
  static constexpr std::string_view kName = "Process";
  static ProcessV2 upgrade(ProcessV1&& v);
  static ProcessV3 upgrade(ProcessV2&& v);
  static ProcessV4 upgrade(ProcessV3&& v);
  static ProcessFields upgrade(ProcessV4&& v);
};

struct ProcessCodec;
struct Process : ProcessFields {
  // Creates the tag set when the record has none.
  void add_tag(std::string tag);
  using serde_codec = ProcessCodec;
};

struct ProcessCodec : sz::DelegatingCodec<ProcessFields> {
  static constexpr std::string_view kName = "Process";
  static void write(const Process& p, std::string& out);
  static bool read(const sz::Value& v, Process& out, sz::Ctx& ctx);
  // Records of one process hash alike whatever else they carry.
  static void feed(const Process& p, sz::Hasher& h) { sz::Codec<std::string>::feed(p.unique_id, h); }
};

}  // namespace zoral::context::windows

// Compiled once, in process.cc.
namespace zoral::serde {
extern template struct Codec<context::windows::ProcessV1>;
extern template struct Codec<context::windows::ProcessV2>;
extern template struct Codec<context::windows::ProcessV3>;
extern template struct Codec<context::windows::ProcessV4>;
extern template struct Codec<context::windows::ProcessFields>;
extern template struct Codec<Versioned<context::windows::ProcessFamily>>;
}  // namespace zoral::serde
