// parts.h — the small timed parts every platform part holds: host information, the domain
// table, the file-verdict cache, the outgoing requests, and the names under which the parts of
// other owners (the delayed-event table, the marks table) are held.
#pragma once

#include <unordered_map>
#include <unordered_set>

#include "core/delayed/records.h"
#include "core/marks/marks_versions.h"
#include "core/records/expirable.h"
#include "core/records/path_key.h"
#include "core/serde/collections.h"
#include "core/serde/enums.h"
#include "core/serde/versioned.h"
#include "core/shared/file.h"

namespace zoral::context {
enum class SolvaneFileVerdict : std::uint8_t { Upload, Delete };
}  // namespace zoral::context

namespace zoral::serde {
template <>
struct EnumTraits<context::SolvaneFileVerdict> {
  static constexpr std::string_view kName = "SolvaneFileVerdict", kNamespace = "zoral::types";
  static constexpr std::string_view kVariants[] = {"upload", "delete"};
};
}  // namespace zoral::serde

namespace zoral::context {

namespace sz = ::zoral::serde;
using types::Duration;
using types::Expirable;
using types::SystemTime;
using types::Validity;

template <class T>
using ExpirableSet = std::unordered_set<Expirable<T>, sz::Hash<Expirable<T>>, sz::Equal<Expirable<T>>>;

struct Info {
  std::string machine_id = "unknown";
  std::string hostname = "unknown";
  std::string cert_name = "unknown";
  SystemTime time = SystemTime::now();
  SystemTime last_pc_start_time = SystemTime::now();
  static constexpr auto serde = sz::record<Info>("Info", "zoral::context::inner",
      sz::field(&Info::machine_id, "machine_id"), sz::field(&Info::hostname, "hostname"),
      sz::field(&Info::cert_name, "cert_name"), sz::field(&Info::time, "time"),
      sz::field(&Info::last_pc_start_time, "last_pc_start_time")).defaulted();
};

// ---- domains ------------------------------------------------------------------------------
struct Domains {
  std::unordered_map<std::string, ExpirableSet<std::string>> addresses;
  std::unordered_map<std::string, Expirable<std::optional<std::string>>> domains;

  // With an address: one day for the name and the address's set; without: five minutes, and
  // the address table is left alone.
  void add(std::string_view address, std::string_view name, bool resolved, SystemTime event_time);
  void update(SystemTime now);

  static constexpr auto serde = sz::record<Domains>("Domains", "zoral::context::inner::domains",
      sz::field(&Domains::addresses, "addresses").omit_if_empty(),
      sz::field(&Domains::domains, "domains").omit_if_empty()).defaulted();
};

// ---- file verdicts ------------------------------------------------------------------------
struct SolvaneFile {
  std::string path;
  types::Hash hash;
  static constexpr auto serde = sz::record<SolvaneFile>("SolvaneFile", "zoral::types",
      sz::field(&SolvaneFile::path, "path"), sz::field(&SolvaneFile::hash, "hash"));
};

struct SolvaneFileVerdictReport {
  std::optional<std::string> machine_id;
  std::optional<std::string> path;
  std::string sha1;
  SolvaneFileVerdict verdict = SolvaneFileVerdict::Upload;
  static constexpr auto serde = sz::record<SolvaneFileVerdictReport>("SolvaneFileVerdictReport", "zoral::types",
      sz::field(&SolvaneFileVerdictReport::machine_id, "machine_id"),
      sz::field(&SolvaneFileVerdictReport::path, "path"), sz::field(&SolvaneFileVerdictReport::sha1, "sha1"),
      sz::field(&SolvaneFileVerdictReport::verdict, "verdict"));
};

struct Solvane {
  std::unordered_map<types::PathKey, Expirable<SolvaneFile>, types::PathKeyHash> files;
  std::unordered_map<types::PathKey, SolvaneFileVerdictReport, types::PathKeyHash> file_verdicts;

  // Error text when a lifetime comes without an event time.
  std::optional<std::string> add_file(const SolvaneFile& file, std::optional<SystemTime> event_time,
                                      std::optional<Duration> ttl);
  // Logs every file whose wait ran out, then drops them.
  void update(SystemTime now);
  void update_files(std::optional<SystemTime> now) { if (now) update(*now); }
  std::vector<SolvaneFile> get_all_files(std::optional<SystemTime> now);
  // End of a batch: the verdicts received, their files dropped from the waiting table.
  std::vector<SolvaneFileVerdictReport> take_verdicts();

  static constexpr auto serde = sz::record<Solvane>("Solvane", "zoral::context::inner::solvane",
      sz::field(&Solvane::files, "files").omit_if_empty(),
      sz::field(&Solvane::file_verdicts, "file_verdicts").omit_if_empty()).defaulted();
};

// One info record per expired file, before the caller drops them.
void log_expired_files(const decltype(Solvane::files)& files, SystemTime now);

// ---- outgoing requests ----------------------------------------------------------------------
#define ZR(T, m, key) sz::field(&T::m, key).named(#m)
struct GetFileInfoCmdRequest {
  std::string file_path, host_name;
  static constexpr auto serde = sz::record<GetFileInfoCmdRequest>("GetFileInfoCmdRequest", "zoral::context::inner::requests",
      ZR(GetFileInfoCmdRequest, file_path, "FilePath"), ZR(GetFileInfoCmdRequest, host_name, "HostName"))
      .variant_of("OutgoingRequest::GetFileInfoCmdRequest");
};
struct GetFileContentCmdRequest {
  std::string file_path, host_name;
  static constexpr auto serde = sz::record<GetFileContentCmdRequest>("GetFileContentCmdRequest", "zoral::context::inner::requests",
      ZR(GetFileContentCmdRequest, file_path, "FilePath"), ZR(GetFileContentCmdRequest, host_name, "HostName"))
      .variant_of("OutgoingRequest::GetFileContentCmdRequest");
};
struct GetRegValueCmdRequest {
  std::string key_name, value_name, host_name;
  static constexpr auto serde = sz::record<GetRegValueCmdRequest>("GetRegValueCmdRequest", "zoral::context::inner::requests",
      ZR(GetRegValueCmdRequest, key_name, "KeyName"), ZR(GetRegValueCmdRequest, value_name, "ValueName"),
      ZR(GetRegValueCmdRequest, host_name, "HostName")).variant_of("OutgoingRequest::GetRegValueCmdRequest");
};
struct GetDrovelVerdictRequest {
  std::string file_path, host_name;
  static constexpr auto serde = sz::record<GetDrovelVerdictRequest>("GetDrovelVerdictRequest", "zoral::context::inner::requests",
      ZR(GetDrovelVerdictRequest, file_path, "FilePath").doc_("Path to requested file"),
      ZR(GetDrovelVerdictRequest, host_name, "HostName")).variant_of("OutgoingRequest::GetDrovelVerdictRequest");
};
struct GetProcessInfoByPidRequest {
  std::uint64_t process_id = 0;
  std::string host_name;
  static constexpr auto serde = sz::record<GetProcessInfoByPidRequest>("GetProcessInfoByPidRequest", "zoral::context::inner::requests",
      ZR(GetProcessInfoByPidRequest, process_id, "ProcessId").doc_("Requested process ID."),
      ZR(GetProcessInfoByPidRequest, host_name, "HostName").doc_("Target host."))
      .variant_of("OutgoingRequest::GetProcessInfoByPidRequest");
};
struct GetProcessInfoByUidRequest {
  std::string process_unique_id, host_name;
  static constexpr auto serde = sz::record<GetProcessInfoByUidRequest>("GetProcessInfoByUidRequest", "zoral::context::inner::requests",
      ZR(GetProcessInfoByUidRequest, process_unique_id, "ProcessUniqueId").doc_("Requested process unique ID."),
      ZR(GetProcessInfoByUidRequest, host_name, "HostName").doc_("Target host."))
      .variant_of("OutgoingRequest::GetProcessInfoByUidRequest");
};
struct TerminateProcessByUniqueId {
  std::string uid;
  static constexpr auto serde = sz::record<TerminateProcessByUniqueId>("TerminateProcessByUniqueId", "zoral::context::inner::requests",
      ZR(TerminateProcessByUniqueId, uid, "Uid").doc_("Process unique ID"))
      .variant_of("OutgoingRequest::TerminateProcessByUniqueId");
};
struct TerminateProcessByImageFileHash {
  std::string image_file_hash;
  static constexpr auto serde = sz::record<TerminateProcessByImageFileHash>("TerminateProcessByImageFileHash", "zoral::context::inner::requests",
      ZR(TerminateProcessByImageFileHash, image_file_hash, "ImageFileHash"))
      .variant_of("OutgoingRequest::TerminateProcessByImageFileHash");
};
struct TerminateProcessTreeByUniqueId {
  std::string uid;
  static constexpr auto serde = sz::record<TerminateProcessTreeByUniqueId>("TerminateProcessTreeByUniqueId", "zoral::context::inner::requests",
      ZR(TerminateProcessTreeByUniqueId, uid, "Uid").doc_("Process unique ID"))
      .variant_of("OutgoingRequest::TerminateProcessTreeByUniqueId");
};
#undef ZR

struct OutgoingRequestTag {
  static constexpr std::string_view kName = "OutgoingRequest", kNamespace = "zoral::context::inner::requests";
};
using OutgoingRequest = sz::Tagged<OutgoingRequestTag,
    sz::Case<"GetFileInfoCmdRequest", GetFileInfoCmdRequest>, sz::Case<"GetFileContentCmdRequest", GetFileContentCmdRequest>,
    sz::Case<"GetRegValueCmdRequest", GetRegValueCmdRequest>, sz::Case<"GetDrovelVerdictRequest", GetDrovelVerdictRequest>,
    sz::Case<"GetProcessInfoByPidRequest", GetProcessInfoByPidRequest>,
    sz::Case<"GetProcessInfoByUidRequest", GetProcessInfoByUidRequest>,
    sz::Case<"TerminateProcessByUniqueId", TerminateProcessByUniqueId>,
    sz::Case<"TerminateProcessByImageFileHash", TerminateProcessByImageFileHash>,
    sz::Case<"TerminateProcessTreeByUniqueId", TerminateProcessTreeByUniqueId>>;

using AwaitRequestsCounter = std::unordered_map<std::string, std::unordered_map<std::string, std::uint64_t>>;

struct RequestsV1 {
  ExpirableSet<OutgoingRequest> pending;
  ExpirableSet<OutgoingRequest> requested;
  static constexpr auto serde = sz::record<RequestsV1>("RequestsV1", "zoral::context::inner::requests",
      sz::field(&RequestsV1::pending, "pending").omit_if_empty(),
      sz::field(&RequestsV1::requested, "requested").omit_if_empty()).defaulted();
};

struct Requests {
  ExpirableSet<OutgoingRequest> pending;
  ExpirableSet<OutgoingRequest> requested;
  AwaitRequestsCounter new_requests_counter;

  // Moves the pending requests out; a copy of each stays in `requested` (an entry already
  // there keeps its validity).
  ExpirableSet<OutgoingRequest> take_pending();
  // Empties `pending`, then drops what has expired by the wall clock; `now` is not used.
  void update(SystemTime now);

  static constexpr auto serde = sz::record<Requests>("Requests", "zoral::context::inner::requests",
      sz::field(&Requests::pending, "pending").omit_if_empty(),
      sz::field(&Requests::requested, "requested").omit_if_empty(),
      sz::field(&Requests::new_requests_counter, "new_requests_counter")).defaulted();
};

struct RequestsFamily {
  using Layouts = std::tuple<RequestsV1, Requests>;
  static constexpr sz::VersionScheme kScheme = sz::VersionScheme::KeyedLookup;
  static constexpr std::string_view kName = "RequestsEnum";
  static Requests upgrade(RequestsV1&& v) { return Requests{std::move(v.pending), std::move(v.requested), {}}; }
};
using RequestsEnum = sz::Versioned<RequestsFamily>;

// The `requests` member of the Linux and macOS parts: written as a bare Requests, read by the
// versioned rule (so a bare object's counter is not read back).
struct BareRequests {
  Requests value;
  struct Codec;
  using serde_codec = Codec;
};
struct BareRequests::Codec : sz::DelegatingCodec<Requests> {
  static constexpr std::string_view kName = "Requests";
  static void write(const BareRequests& r, std::string& out) { sz::Codec<Requests>::write(r.value, out); }
  static bool read(const sz::Value& v, BareRequests& out, sz::Ctx& ctx) {
    RequestsEnum e;
    if (!sz::Codec<RequestsEnum>::read(v, e, ctx)) return false;
    out.value = std::move(e.value);
    return true;
  }
  static sz::Value schema(sz::SchemaGenerator& g) { return sz::Codec<Requests>::schema(g); }
  static bool eq(const BareRequests& a, const BareRequests& b) { return sz::Codec<Requests>::eq(a.value, b.value); }
  static void feed(const BareRequests& a, sz::Hasher& h) { sz::Codec<Requests>::feed(a.value, h); }
  static std::size_t children(const BareRequests& a, sz::SizeCtx& c) { return sz::Codec<Requests>::children(a.value, c); }
  static void debug(const BareRequests& a, std::string& out) { sz::Codec<Requests>::debug(a.value, out); }
  static bool empty(const BareRequests&) { return false; }
  static ::zoral::sigma::RuntimeValue lens(const BareRequests& a, ::zoral::sigma::OffsetPath p) { return sz::Codec<Requests>::lens(a.value, p); }
};

// ---- parts of other owners -----------------------------------------------------------------
// The delayed-event table and the marks table keep their own records, stored forms and upgrades.
using DelayedEnum = delayed::DelayedEnum;
using Marks = marks::Marks;

}  // namespace zoral::context

// Compiled once, in parts.cc.
namespace zoral::serde {
extern template struct Codec<context::Info>;
extern template struct Codec<context::Domains>;
extern template struct Codec<context::SolvaneFile>;
extern template struct Codec<types::Expirable<context::SolvaneFile>>;
extern template struct Codec<context::SolvaneFileVerdictReport>;
extern template struct Codec<context::Solvane>;
extern template struct Codec<context::GetFileInfoCmdRequest>;
extern template struct Codec<context::GetFileContentCmdRequest>;
extern template struct Codec<context::GetRegValueCmdRequest>;
extern template struct Codec<context::GetDrovelVerdictRequest>;
extern template struct Codec<context::GetProcessInfoByPidRequest>;
extern template struct Codec<context::GetProcessInfoByUidRequest>;
extern template struct Codec<context::TerminateProcessByUniqueId>;
extern template struct Codec<context::TerminateProcessByImageFileHash>;
extern template struct Codec<context::TerminateProcessTreeByUniqueId>;
extern template struct Codec<context::OutgoingRequest>;
extern template struct Codec<types::Expirable<context::OutgoingRequest>>;
extern template struct Codec<context::RequestsV1>;
extern template struct Codec<context::Requests>;
extern template struct Codec<context::RequestsEnum>;
}  // namespace zoral::serde
