// audit.h — what the Linux audit system reported about an account,
// authentication or service operation: the common facts (AuditLogData) and
// the three operation records that events carry under "data".
#pragma once

#include "core/shared/file.h"

namespace zoral::types {

struct AuditLogData {
  std::optional<std::string> log_name;
  std::optional<std::string> full_audit_message;
  std::optional<std::int64_t> session_id;
  std::optional<std::int64_t> authenticated_user_id;
  std::optional<std::string> authenticated_user_name;
  std::optional<std::int64_t> user_id;
  std::optional<std::string> user_name;
  std::optional<std::int64_t> pid;
  File file;
#define ZF(m, d) sz::field(&AuditLogData::m, #m).omit_if_absent().doc_(d)
  static constexpr auto serde = sz::record<AuditLogData>("AuditLogData", "zoral::types",
      ZF(log_name, "Name of audit log message"), ZF(full_audit_message, "Raw audit message"),
      ZF(session_id, "Session id of log source"),
      ZF(authenticated_user_id, "Id of user which owns session of log source"),
      ZF(authenticated_user_name, "Name of user which owns session of log source"),
      ZF(user_id, "User id which triggered audit log"), ZF(user_name, "User name which triggered audit log"),
      ZF(pid, "Process id which triggered log"),
      sz::field(&AuditLogData::file, "file").doc_("Info about process paths")).defaulted();
#undef ZF
};

#define ZF(R, m) sz::field(&R::m, #m).omit_if_absent()

struct AuditAccountOperationData {
  std::optional<std::string> account, result, operation, executable;
  std::optional<std::int64_t> user_id;
  std::optional<std::string> terminal;
  std::optional<AuditLogData> audit_log;
  static constexpr auto serde = sz::record<AuditAccountOperationData>("AuditAccountOperationData", "zoral::types",
      ZF(AuditAccountOperationData, account), ZF(AuditAccountOperationData, result),
      ZF(AuditAccountOperationData, operation), ZF(AuditAccountOperationData, executable),
      ZF(AuditAccountOperationData, user_id), ZF(AuditAccountOperationData, terminal),
      ZF(AuditAccountOperationData, audit_log)).defaulted();
};

struct AuditAuthtokOperationData {
  std::optional<std::string> account, grantors, operation, executable, terminal, address;
  std::optional<AuditLogData> audit_log;
  static constexpr auto serde = sz::record<AuditAuthtokOperationData>("AuditAuthtokOperationData", "zoral::types",
      ZF(AuditAuthtokOperationData, account), ZF(AuditAuthtokOperationData, grantors),
      ZF(AuditAuthtokOperationData, operation), ZF(AuditAuthtokOperationData, executable),
      ZF(AuditAuthtokOperationData, terminal), ZF(AuditAuthtokOperationData, address),
      ZF(AuditAuthtokOperationData, audit_log)).defaulted();
};

struct AuditServiceOperationData {
  std::optional<std::string> executable, terminal, command, session, unit;
  std::optional<AuditLogData> audit_log;
  static constexpr auto serde = sz::record<AuditServiceOperationData>("AuditServiceOperationData", "zoral::types",
      ZF(AuditServiceOperationData, executable), ZF(AuditServiceOperationData, terminal),
      ZF(AuditServiceOperationData, command), ZF(AuditServiceOperationData, session),
      ZF(AuditServiceOperationData, unit), ZF(AuditServiceOperationData, audit_log)).defaulted();
};

#undef ZF

}  // namespace zoral::types

// Compiled once, in audit.cc.
namespace zoral::serde {
extern template struct Codec<types::AuditLogData>;
extern template struct Codec<types::AuditAccountOperationData>;
extern template struct Codec<types::AuditAuthtokOperationData>;
extern template struct Codec<types::AuditServiceOperationData>;
}  // namespace zoral::serde
