// response.h — the one result of every command handler, shared by the text socket and the
// gRPC service: the text socket writes it as one line of compact JSON, the gRPC methods turn
// it into their reply messages.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/error/result.h"
#include "core/serde/json.h"
#include "core/serde/value.h"
#include "qor/xdr/zoral/zoral_service.pb.h"
#include "server/engine/host_context.h"

namespace zoral::server {

inline constexpr std::string_view kEngineVersion = "1.0.231";

struct EngineReplyKind {
  std::string state;
};
struct EventsReceipt {
  std::string host;
  std::string monitor;
  uint64_t bytes_count = 0;
  std::string cert_name;
};
struct HeartbeatReply {
  std::string json;  // the heartbeat object, written by the heartbeat command
};
struct InfoReply {
  uint64_t queued = 0;
  std::vector<std::string> schemas;
  std::string version;
  int32_t pid = 0;
  std::string binary_file_hash;
  float cpu_usage = 0;
  uint64_t memory_usage = 0;
  std::string platform;
};
struct PingReply {};
struct MarksReply {
  std::string version;
  std::vector<NewMarkReport> marks;
};
struct RequestsReply {
  std::vector<OutgoingRequest> requests;
};
struct SolvaneReply {
  std::vector<SolvaneFileVerdictReport> verdicts;
};
struct TextReply {
  std::string text;
};
struct ValueReply {
  serde::Value value;
};
struct ValuesReply {
  std::vector<serde::Value> values;
};
struct EmptyReply {};
struct AlreadySent {};

using ResponseKind = std::variant<EngineReplyKind, EventsReceipt, HeartbeatReply, InfoReply, PingReply, MarksReply,
                                  RequestsReply, SolvaneReply, TextReply, ValueReply, ValuesReply, EmptyReply,
                                  AlreadySent>;
// Where a handler that answers by itself writes its reply text (the connection, or a buffer);
// false when the text could not be written whole.
using ReplyWriter = std::function<bool(std::string_view)>;

// A handler's outcome; any kind converts into it directly.
class CommandResult : public Result<ResponseKind> {
 public:
  template <class K>
    requires std::is_constructible_v<ResponseKind, K&&>
  CommandResult(K&& kind) : Result<ResponseKind>(ResponseKind(std::forward<K>(kind))) {}  // NOLINT
  CommandResult(Error error) : Result<ResponseKind>(std::move(error)) {}  // NOLINT
};

// The kind alone as compact JSON (the variant name is never written).
void write_kind_json(std::string& out, const ResponseKind& kind);
// {"status":"ok","result":…} or {"status":"error","error":…}.
std::string response_json(const CommandResult& result);
// A JSON value as compact text with object members in ascending byte order of their keys
// (a repeated key keeps its last value); non-finite floats as null.
void write_sorted_json(std::string& out, const serde::Value& v);

// 32-bit floats are written by serde::write_f32 ("1.0" for whole values, null when not finite).
using serde::write_f32;

// Conversions into the service's reply messages.
::qor::xdr::zoral::ZoralResponse to_zoral_response(const ResponseKind& kind);
Result<::qor::xdr::zoral::InfoResponse> to_info_response(ResponseKind kind);
Result<::qor::xdr::zoral::RequestsResponse> to_requests_response(ResponseKind kind);
Result<::qor::xdr::zoral::SolvaneResponse> to_solvane_response(ResponseKind kind);

// Float to unsigned 32-bit: truncated toward zero, NaN and negatives 0, saturating at the top.
uint32_t saturate_cpu_usage(float v);

}  // namespace zoral::server
