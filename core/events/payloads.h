// payloads.h — the event records built here (file, injection, mutex and exit
// kinds) and the stand-ins for records described by other work.
#pragma once

#include "core/events/kinds.h"
#include "core/shared/generic_process.h"
#include "core/shared/kernel.h"
#include "core/shared/network.h"

namespace zoral::types::events {

namespace sz = ::zoral::serde;

using WindowsProcess = windows::Process;

// Same path and same digests (both absent, or equal md5 and sha1).
inline bool same_file(const File& a, const File& b) {
  if (a.path != b.path || a.hash.has_value() != b.hash.has_value()) return false;
  return !a.hash || (a.hash->md5 == b.hash->md5 && a.hash->sha1 == b.hash->sha1);
}

struct FileAttributesChanged {
  File file;
  std::uint64_t attributes = 0;
  bool is_dir = false;
  std::optional<std::int64_t> old_owner_user_id;
  std::optional<std::int64_t> old_owner_group_id;
  std::optional<std::string> old_owner_user_name;
  std::optional<std::string> old_owner_group_name;
  std::optional<WindowsProcess> process;
  static bool same(const FileAttributesChanged& a, const FileAttributesChanged& b) {
    return same_file(a.file, b.file) && a.attributes == b.attributes;
  }
  static constexpr auto serde = sz::record<FileAttributesChanged>("FileAttributesChanged", "zoral::types::events",
      sz::field(&FileAttributesChanged::file, "file").defaulted(),
      sz::field(&FileAttributesChanged::attributes, "attributes").defaulted(),
      sz::field(&FileAttributesChanged::is_dir, "is_dir").defaulted(),
      sz::field(&FileAttributesChanged::old_owner_user_id, "old_owner_user_id").omit_if_absent(),
      sz::field(&FileAttributesChanged::old_owner_group_id, "old_owner_group_id").omit_if_absent(),
      sz::field(&FileAttributesChanged::old_owner_user_name, "old_owner_user_name").omit_if_absent(),
      sz::field(&FileAttributesChanged::old_owner_group_name, "old_owner_group_name").omit_if_absent(),
      sz::field(&FileAttributesChanged::process, "process").omit_if_absent());
};

struct FileCreated {
  File file;
  bool is_dir = false;
  std::optional<WindowsProcess> process;
  static bool same(const FileCreated& a, const FileCreated& b) { return same_file(a.file, b.file); }
  static constexpr auto serde = sz::record<FileCreated>("FileCreated", "zoral::types::events",
      sz::field(&FileCreated::file, "file").defaulted(), sz::field(&FileCreated::is_dir, "is_dir").defaulted(),
      sz::field(&FileCreated::process, "process").omit_if_absent());
};

struct FileWritten {
  File file;
  std::uint32_t bytes_written = 0;
  std::optional<WindowsProcess> process;
  static bool same(const FileWritten& a, const FileWritten& b) { return same_file(a.file, b.file); }
  static constexpr auto serde = sz::record<FileWritten>("FileWritten", "zoral::types::events",
      sz::field(&FileWritten::file, "file").defaulted(),
      sz::field(&FileWritten::bytes_written, "bytes_written").defaulted(),
      sz::field(&FileWritten::process, "process").omit_if_absent());
};

struct FileChecked {
  File file;
  bool from_request = false;
  bool info_checked = false;
  static bool same(const FileChecked& a, const FileChecked& b) { return same_file(a.file, b.file); }
  static constexpr auto serde = sz::record<FileChecked>("FileChecked", "zoral::types::events",
      sz::field(&FileChecked::file, "file").defaulted(),
      sz::field(&FileChecked::from_request, "from_request").defaulted(),
      sz::field(&FileChecked::info_checked, "info_checked").defaulted());
};

struct FileContentChecked {
  std::string event_id;
  std::string path;
  Hash hash;
  FileContent content;
  bool from_request = false;
  static bool same(const FileContentChecked& a, const FileContentChecked& b) { return a.path == b.path; }
  static constexpr auto serde = sz::record<FileContentChecked>("FileContentChecked", "zoral::types::events",
      sz::field(&FileContentChecked::event_id, "event_id").omit_if_empty().loose(),
      sz::field(&FileContentChecked::path, "path").omit_if_empty().loose(),
      sz::field(&FileContentChecked::hash, "hash").defaulted(),
      sz::field(&FileContentChecked::content, "content").loose(),
      sz::field(&FileContentChecked::from_request, "from_request").defaulted());
};

// Inject, InjectRunpe and InjectMsf: one layout, three names; identity is
// the source and target processes.
template <class Name>
struct InjectRecord {
  std::string event_id;
  std::string source_process_unique_id;
  std::string target_process_unique_id;
  static constexpr auto serde = sz::record<InjectRecord>(Name::kName, "zoral::types::events",
      sz::field(&InjectRecord::event_id, "event_id").omit_if_empty().loose(),
      sz::field(&InjectRecord::source_process_unique_id, "source_process_unique_id").omit_if_empty().ident(1).loose(),
      sz::field(&InjectRecord::target_process_unique_id, "target_process_unique_id").omit_if_empty().ident(2).loose());
};
struct InjectName { static constexpr std::string_view kName = "Inject"; };
struct InjectRunpeName { static constexpr std::string_view kName = "InjectRunpe"; };
struct InjectMsfName { static constexpr std::string_view kName = "InjectMsf"; };
using Inject = InjectRecord<InjectName>;
using InjectRunpe = InjectRecord<InjectRunpeName>;
using InjectMsf = InjectRecord<InjectMsfName>;

struct MutexCreatedV1 {
  Mutex mutex;
  std::optional<std::string> image_filename;
  static constexpr auto serde = sz::record<MutexCreatedV1>("MutexCreatedV1", "zoral::types::events",
      sz::field(&MutexCreatedV1::mutex, "mutex").loose(),
      sz::field(&MutexCreatedV1::image_filename, "image_filename").omit_if_absent());
};

struct MutexCreated {
  Mutex mutex;
  std::optional<std::string> image_filename;
  std::int64_t process_id = 0;
  std::optional<std::string> process_unique_id;
  static bool same(const MutexCreated& a, const MutexCreated& b) { return a.mutex.name == b.mutex.name; }
  static constexpr auto serde = sz::record<MutexCreated>("MutexCreated", "zoral::types::events",
      sz::field(&MutexCreated::mutex, "mutex").loose(),
      sz::field(&MutexCreated::image_filename, "image_filename").omit_if_absent(),
      sz::field(&MutexCreated::process_id, "process_id").defaulted(),
      sz::field(&MutexCreated::process_unique_id, "process_unique_id").omit_if_absent());
};

struct MutexCreatedFamily {
  using Layouts = std::tuple<MutexCreatedV1, MutexCreated>;
  static constexpr sz::VersionScheme kScheme = sz::VersionScheme::KeyedLookup;
  static constexpr std::string_view kName = "MutexCreatedEnum";
  static MutexCreated upgrade(MutexCreatedV1&& v) { return MutexCreated{std::move(v.mutex), std::move(v.image_filename), 0, std::nullopt}; }
};
using MutexCreatedEnum = sz::Versioned<MutexCreatedFamily>;

struct ProcessExit {
  std::string event_id;
  std::uint64_t process_id = 0;
  std::string process_unique_id;
  std::optional<std::int64_t> exit_code;
  std::optional<WindowsProcess> process;
  static constexpr auto serde = sz::record<ProcessExit>("ProcessExit", "zoral::types::events",
      sz::field(&ProcessExit::event_id, "event_id").omit_if_empty().loose(),
      sz::field(&ProcessExit::process_id, "process_id").defaulted(),
      sz::field(&ProcessExit::process_unique_id, "process_unique_id").omit_if_empty().ident(1).loose(),
      sz::field(&ProcessExit::exit_code, "exit_code").omit_if_absent(),
      sz::field(&ProcessExit::process, "process").omit_if_absent());
};

// A kind whose record is described by other work: kept as received.
template <std::size_t K>
struct PendingTag {
  static constexpr std::string_view kName = kKinds[K].record;
  static constexpr std::string_view kNs = "zoral::types::events";
  static constexpr std::string_view kDefinition = kKinds[K].definition;
};

template <std::size_t K>
struct KindPayload { using type = sz::RawRecord<PendingTag<K>>; };
template <> struct KindPayload<8> { using type = FileAttributesChanged; };
template <> struct KindPayload<10> { using type = FileChecked; };
template <> struct KindPayload<11> { using type = FileCreated; };
template <> struct KindPayload<15> { using type = FileWritten; };
template <> struct KindPayload<16> { using type = FileContentChecked; };
template <> struct KindPayload<19> { using type = Inject; };
template <> struct KindPayload<20> { using type = InjectRunpe; };
template <> struct KindPayload<21> { using type = InjectMsf; };
template <> struct KindPayload<22> { using type = MutexCreatedEnum; };
template <> struct KindPayload<28> { using type = ProcessExit; };

}  // namespace zoral::types::events

// Compiled once, in payloads.cc.
namespace zoral::serde {
extern template struct Codec<types::events::FileAttributesChanged>;
extern template struct Codec<types::events::FileCreated>;
extern template struct Codec<types::events::FileWritten>;
extern template struct Codec<types::events::FileChecked>;
extern template struct Codec<types::events::FileContentChecked>;
extern template struct Codec<types::events::Inject>;
extern template struct Codec<types::events::InjectRunpe>;
extern template struct Codec<types::events::InjectMsf>;
extern template struct Codec<types::events::MutexCreatedV1>;
extern template struct Codec<types::events::MutexCreated>;
extern template struct Codec<types::events::MutexCreatedEnum>;
extern template struct Codec<types::events::ProcessExit>;
}  // namespace zoral::serde
