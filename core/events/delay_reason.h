// delay_reason.h — the resource a held-back event waits for (DelayReason), and
// why an event is handed to a signature (TriggerReason).
#pragma once

#include <string>

#include "core/serde/enums.h"

namespace zoral::types::events {

namespace sz = ::zoral::serde;

namespace delay {
#define ZORAL_DELAY_BODY(Type, ...)                                                                   \
  static constexpr auto serde = sz::record<Type>(#Type, "zoral::context::inner::delayed", __VA_ARGS__) \
                                    .variant_of("DelayReason::" #Type)                                 \
                                    .shown_as(#Type)
struct AwaitForProcess {
  std::string process_unique_id;
  ZORAL_DELAY_BODY(AwaitForProcess, sz::field(&AwaitForProcess::process_unique_id, "process_unique_id"));
};
struct AwaitForProcessByPid {
  std::uint64_t process_id = 0;
  ZORAL_DELAY_BODY(AwaitForProcessByPid, sz::field(&AwaitForProcessByPid::process_id, "process_id"));
};
struct AwaitForFile {
  std::string file_name;
  ZORAL_DELAY_BODY(AwaitForFile, sz::field(&AwaitForFile::file_name, "file_name"));
};
struct AwaitForFileInfoChecked {
  std::string file_name;
  ZORAL_DELAY_BODY(AwaitForFileInfoChecked, sz::field(&AwaitForFileInfoChecked::file_name, "file_name"));
};
struct AwaitForFileContentChecked {
  std::string file_name;
  ZORAL_DELAY_BODY(AwaitForFileContentChecked, sz::field(&AwaitForFileContentChecked::file_name, "file_name"));
};
struct AwaitForDomainId {
  std::int64_t id = 0;
  ZORAL_DELAY_BODY(AwaitForDomainId, sz::field(&AwaitForDomainId::id, "id"));
};
struct AwaitForRegValue {
  std::string key_name;
  std::string value_name;
  ZORAL_DELAY_BODY(AwaitForRegValue, sz::field(&AwaitForRegValue::key_name, "key_name"),
                   sz::field(&AwaitForRegValue::value_name, "value_name"));
};
struct AwaitForDrovelVerdict {
  std::string file_name;
  ZORAL_DELAY_BODY(AwaitForDrovelVerdict, sz::field(&AwaitForDrovelVerdict::file_name, "file_name"));
};
struct AwaitForPowershell {
  std::string script_block_id;
  ZORAL_DELAY_BODY(AwaitForPowershell, sz::field(&AwaitForPowershell::script_block_id, "script_block_id"));
};
#undef ZORAL_DELAY_BODY
}  // namespace delay

struct DelayReasonTag {
  static constexpr std::string_view kName = "DelayReason", kNamespace = "zoral::context::inner::delayed";
};
// Equal, and hashing alike, when variant and fields are: sz::Hash<DelayReason>,
// sz::Equal<DelayReason> make it a table key. Its debug text is its log form,
// as in `AwaitForProcessByPid { process_id: 42 }`.
using DelayReason = sz::Tagged<DelayReasonTag, sz::Case<"AwaitForProcess", delay::AwaitForProcess>,
                               sz::Case<"AwaitForProcessByPid", delay::AwaitForProcessByPid>,
                               sz::Case<"AwaitForFile", delay::AwaitForFile>,
                               sz::Case<"AwaitForFileInfoChecked", delay::AwaitForFileInfoChecked>,
                               sz::Case<"AwaitForFileContentChecked", delay::AwaitForFileContentChecked>,
                               sz::Case<"AwaitForDomainId", delay::AwaitForDomainId>,
                               sz::Case<"AwaitForRegValue", delay::AwaitForRegValue>,
                               sz::Case<"AwaitForDrovelVerdict", delay::AwaitForDrovelVerdict>,
                               sz::Case<"AwaitForPowershell", delay::AwaitForPowershell>>;

namespace detail {
template <class Body, std::size_t I = 0>
constexpr std::size_t delay_index() {
  using C = std::variant_alternative_t<I, decltype(DelayReason{}.v)>;
  if constexpr (std::is_same_v<typename C::Type, Body>) return I;
  else return delay_index<Body, I + 1>();
}
}  // namespace detail

// The reason waiting for `body`: reason(delay::AwaitForFile{"/tmp/a"}).
template <class Body>
DelayReason reason(Body body) {
  constexpr std::size_t I = detail::delay_index<Body>();
  DelayReason r;
  r.v.template emplace<I>(std::variant_alternative_t<I, decltype(r.v)>{std::move(body)});
  return r;
}
// The body when the reason is of that variant, else null.
template <class Body>
const Body* reason_as(const DelayReason& r) {
  constexpr std::size_t I = detail::delay_index<Body>();
  return r.v.index() == I ? &std::get<I>(r.v).value : nullptr;
}
inline bool operator==(const DelayReason& a, const DelayReason& b) { return sz::equals(a, b); }
// `AwaitForProcessByPid { process_id: 42 }`
inline std::string to_string(const DelayReason& r) { return sz::debug(r); }

using DelayReasonHash = sz::Hash<DelayReason>;
using DelayReasonEqual = sz::Equal<DelayReason>;

}  // namespace zoral::types::events

// Compiled once, in delay_reason.cc.
namespace zoral::serde {
extern template struct Codec<types::events::delay::AwaitForProcess>;
extern template struct Codec<types::events::delay::AwaitForProcessByPid>;
extern template struct Codec<types::events::delay::AwaitForFile>;
extern template struct Codec<types::events::delay::AwaitForFileInfoChecked>;
extern template struct Codec<types::events::delay::AwaitForFileContentChecked>;
extern template struct Codec<types::events::delay::AwaitForDomainId>;
extern template struct Codec<types::events::delay::AwaitForRegValue>;
extern template struct Codec<types::events::delay::AwaitForDrovelVerdict>;
extern template struct Codec<types::events::delay::AwaitForPowershell>;
extern template struct Codec<types::events::DelayReason>;
}  // namespace zoral::serde
