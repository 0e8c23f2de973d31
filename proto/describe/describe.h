// describe.h — the one-line description of an event for the agent's log:
// every event message, `EventData` (its set member's description) and `Event`
// (the path of its process's image, a colon, a blank and its data's
// description). An absent message (null) describes itself as the empty text.
// Descriptions only read the message, so they may run beside other readers.
#pragma once

#include <google/protobuf/message.h>

#include <optional>
#include <string>

#include "qor/xdr/endpoint/endpoint.pb.h"

namespace eventmodel {

namespace endpoint = ::qor::xdr::endpoint;

class Described {
 public:
  virtual ~Described() = default;
  virtual std::string Describe() const = 0;
};

std::string Describe(const endpoint::Heartbeat* m);
std::string Describe(const endpoint::ProcessCreate* m);
std::string Describe(const endpoint::ProcessFork* m);
std::string Describe(const endpoint::ProcessExec* m);
std::string Describe(const endpoint::ProcessExit* m);
std::string Describe(const endpoint::ProcessChDir* m);
std::string Describe(const endpoint::ProcessChRoot* m);
std::string Describe(const endpoint::ProcessCredentialsChanged* m);
std::string Describe(const endpoint::ProcessDebuggingStarted* m);
std::string Describe(const endpoint::ProcessMmap* m);
std::string Describe(const endpoint::ProcessMprotect* m);
std::string Describe(const endpoint::ProcessEnvSet* m);
std::string Describe(const endpoint::ProcessEnvUnset* m);
std::string Describe(const endpoint::FileSetExtAttr* m);
std::string Describe(const endpoint::FileCreate* m);
std::string Describe(const endpoint::FileOpen* m);
std::string Describe(const endpoint::FileWrite* m);
std::string Describe(const endpoint::FileRead* m);
std::string Describe(const endpoint::FileDelete* m);
std::string Describe(const endpoint::FileTruncate* m);
std::string Describe(const endpoint::FileAttributesChanged* m);
std::string Describe(const endpoint::FileOwnerChanged* m);
std::string Describe(const endpoint::FileClose* m);
std::string Describe(const endpoint::FileLink* m);
std::string Describe(const endpoint::FileRename* m);
std::string Describe(const endpoint::FileImageLoaded* m);
std::string Describe(const endpoint::MountFlags* m);
std::string Describe(const endpoint::StatFs* m);
std::string Describe(const endpoint::FileSystemMount* m);
std::string Describe(const endpoint::FileSystemUnmount* m);
std::string Describe(const endpoint::NetworkConnectionEstablished* m);
std::string Describe(const endpoint::NetworkDnsQuery* m);
std::string Describe(const endpoint::NetworkListen* m);
std::string Describe(const endpoint::ServiceStarted* m);
std::string Describe(const endpoint::ServiceStopped* m);
std::string Describe(const endpoint::UserAuthrization* m);
std::string Describe(const endpoint::UserAuthentication* m);
std::string Describe(const endpoint::UserCredentialsChanged* m);
std::string Describe(const endpoint::UserSessionStarted* m);
std::string Describe(const endpoint::UserSessionEnd* m);
std::string Describe(const endpoint::UserAdded* m);
std::string Describe(const endpoint::UserRemoved* m);
std::string Describe(const endpoint::GroupCredentialsChanged* m);
std::string Describe(const endpoint::GroupAdded* m);
std::string Describe(const endpoint::GroupRemoved* m);
std::string Describe(const endpoint::YaraScanFile* m);
std::string Describe(const endpoint::YaraScanProcess* m);
std::string Describe(const endpoint::AgentError* m);
std::string Describe(const endpoint::EventData* m);
std::string Describe(const endpoint::Event* m);

std::string Describe(const endpoint::linux::LinuxAuditConfigChanged* m);
std::string Describe(const endpoint::linux::LinuxNetfilterConfigChanged* m);
std::string Describe(const endpoint::linux::LibrarySymbolOverload* m);
std::string Describe(const endpoint::linux::BpfProgramLoaded* m);
std::string Describe(const endpoint::linux::BpfProgramUnloaded* m);
std::string Describe(const endpoint::linux::Ptrace* m);

std::string Describe(const endpoint::windows::RegistryCreateKey* m);
std::string Describe(const endpoint::windows::RegistryDeleteKey* m);
std::string Describe(const endpoint::windows::RegistryRenameKey* m);
std::string Describe(const endpoint::windows::RegistrySetValueKey* m);
std::string Describe(const endpoint::windows::RegistryDeleteValueKey* m);
std::string Describe(const endpoint::windows::EtwDns* m);
std::string Describe(const endpoint::windows::EtwCveAudit* m);
std::string Describe(const endpoint::windows::EtwPowershell* m);
std::string Describe(const endpoint::windows::EtwWmiActivity* m);
std::string Describe(const endpoint::windows::EtwDefenderAvDetection* m);
std::string Describe(const endpoint::windows::EtwAmsi* m);
std::string Describe(const endpoint::windows::EtwConsumerBinding* m);

// The description of a message of any type that has one, null giving the empty
// text; std::nullopt for a type without a description (`Host`, `NewPath`, …).
std::optional<std::string> DescribeMessage(const google::protobuf::Message* m);
bool HasDescription(const google::protobuf::Descriptor* type);

// `Described` over one message (not owned) of a type that has a description.
class DescribedMessage final : public Described {
 public:
  explicit DescribedMessage(const google::protobuf::Message* m) : m_(m) {}
  std::string Describe() const override { return DescribeMessage(m_).value_or(""); }

 private:
  const google::protobuf::Message* m_;
};

}  // namespace eventmodel
