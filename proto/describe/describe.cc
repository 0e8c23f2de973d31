#include "proto/describe/describe.h"

#include <fmt/format.h>

#include <unordered_map>

// Some descriptions show deprecated fields that older agents still fill.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace eventmodel {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::Message;

// A user's or group's name, else its identifier when not 0, else nothing.
template <class Account>
std::string AccountText(const Account& a) {
  if (!a.name().empty()) return a.name();
  if (a.identifier() != 0) return std::to_string(a.identifier());
  return "";
}

template <class Mapping>
std::string SourceText(const Mapping& m) {
  if (m.has_source() && !m.source().path().empty()) return m.source().path();
  return "anonymous";
}

std::string HashText(const endpoint::Hash& h) { return h.data().empty() ? "unhashed" : h.data(); }

// Where a file went, by the older destination record: a whole file, or a
// directory and a name of which only the name is shown.
std::string DestinationText(const endpoint::Destination& d) {
  if (d.has_file() && !d.file().path().empty()) return d.file().path();
  if (d.has_new_path() && !d.new_path().filename().empty()) return d.new_path().filename();
  return "";
}

template <class M>
std::string UserText(const M* m) {
  if (m == nullptr) return "";
  return fmt::format("{} ({})", m->user().name(), m->user().identifier());
}

template <class M>
std::string GroupText(const M* m) {
  if (m == nullptr) return "";
  return fmt::format("{} ({})", m->group().name(), m->group().identifier());
}

}  // namespace

std::string Describe(const endpoint::Heartbeat* m) {
  return m ? std::to_string(m->system().uptime().seconds()) : "";
}
std::string Describe(const endpoint::ProcessCreate* m) {
  return m ? m->target().image().file().path() : "";
}
std::string Describe(const endpoint::ProcessFork* m) {
  return m ? m->child().image().file().path() : "";
}
std::string Describe(const endpoint::ProcessExec* m) {
  return m ? m->target().image().file().path() : "";
}
std::string Describe(const endpoint::ProcessExit* m) { return m ? std::to_string(m->exit_code()) : ""; }
std::string Describe(const endpoint::ProcessChDir* m) { return m ? m->target().path() : ""; }
std::string Describe(const endpoint::ProcessChRoot* m) { return m ? m->target().path() : ""; }
std::string Describe(const endpoint::ProcessCredentialsChanged* m) {
  if (m == nullptr) return "";
  return fmt::format("{}:{} -> {}:{}", AccountText(m->old_user()), AccountText(m->old_group()),
                     AccountText(m->new_user()), AccountText(m->new_group()));
}
std::string Describe(const endpoint::ProcessDebuggingStarted* m) {
  return m ? m->target().image().file().path() : "";
}
std::string Describe(const endpoint::ProcessMmap* m) {
  return m ? fmt::format("{} -> {}", SourceText(*m), m->address()) : "";
}
std::string Describe(const endpoint::ProcessMprotect* m) {
  if (m == nullptr) return "";
  return fmt::format("{} @ {} -> ({})", SourceText(*m), m->address(), m->protection().raw_value());
}
std::string Describe(const endpoint::ProcessEnvSet* m) {
  return m ? fmt::format("{}={}", m->name(), m->value()) : "";
}
std::string Describe(const endpoint::ProcessEnvUnset* m) { return m ? m->name() : ""; }
std::string Describe(const endpoint::FileSetExtAttr* m) {
  return m ? fmt::format("{}: {}", m->file().path(), m->name()) : "";
}
std::string Describe(const endpoint::FileCreate* m) {
  if (m == nullptr) return "";
  if (!m->file().path().empty()) return m->file().path();
  return DestinationText(m->destination());
}
std::string Describe(const endpoint::FileOpen* m) { return m ? m->file().path() : ""; }
std::string Describe(const endpoint::FileWrite* m) { return m ? m->target().path() : ""; }
std::string Describe(const endpoint::FileRead* m) { return m ? m->target().path() : ""; }
std::string Describe(const endpoint::FileDelete* m) { return m ? m->target().path() : ""; }
std::string Describe(const endpoint::FileTruncate* m) { return m ? m->target().path() : ""; }
std::string Describe(const endpoint::FileAttributesChanged* m) { return m ? m->target().path() : ""; }
std::string Describe(const endpoint::FileOwnerChanged* m) { return m ? m->target().path() : ""; }
std::string Describe(const endpoint::FileClose* m) {
  return m ? fmt::format("{} ({})", m->target().path(), HashText(m->hash())) : "";
}
std::string Describe(const endpoint::FileLink* m) {
  return m ? fmt::format("{} -> {}", m->source().path(), m->filename()) : "";
}
std::string Describe(const endpoint::FileRename* m) {
  return m ? fmt::format("{} -> {}", m->source().path(), DestinationText(m->destination())) : "";
}
std::string Describe(const endpoint::FileImageLoaded* m) {
  if (m == nullptr) return "";
  return fmt::format("{} ({})", m->image().file().path(), HashText(m->image().hash()));
}
std::string Describe(const endpoint::MountFlags* m) { return m ? std::to_string(m->raw_value()) : ""; }
std::string Describe(const endpoint::StatFs* m) { return m ? m->mount_target() : ""; }
std::string Describe(const endpoint::FileSystemMount* m) {
  return m ? fmt::format("{} -> {}", m->statfs().mount_source(), m->statfs().mount_target()) : "";
}
std::string Describe(const endpoint::FileSystemUnmount* m) {
  return m ? m->statfs().mount_target() : "";
}
std::string Describe(const endpoint::NetworkConnectionEstablished* m) {
  if (m == nullptr) return "";
  const auto& c = m->connection();
  return fmt::format("{}:{} ({})", c.remote().address(), c.remote().port(), c.interface().name());
}
std::string Describe(const endpoint::NetworkDnsQuery* m) {
  if (m == nullptr) return "";
  std::string questions;
  for (const auto& q : m->dns().questions()) {
    if (!questions.empty()) questions += ' ';
    questions += q.ShortDebugString();
  }
  const auto& remote = m->connection().remote();
  return fmt::format("{}:{} ([{}])", remote.address(), remote.port(), questions);
}
std::string Describe(const endpoint::NetworkListen* m) {
  if (m == nullptr) return "";
  return fmt::format("{}:{}({})", m->local().address(), m->local().port(), m->transport_protocol());
}
std::string Describe(const endpoint::ServiceStarted* m) { return m ? m->service().name() : ""; }
std::string Describe(const endpoint::ServiceStopped* m) { return m ? m->service().name() : ""; }
std::string Describe(const endpoint::UserAuthrization* m) { return UserText(m); }
std::string Describe(const endpoint::UserAuthentication* m) { return UserText(m); }
std::string Describe(const endpoint::UserCredentialsChanged* m) { return UserText(m); }
std::string Describe(const endpoint::UserSessionStarted* m) { return UserText(m); }
std::string Describe(const endpoint::UserSessionEnd* m) { return UserText(m); }
std::string Describe(const endpoint::UserAdded* m) { return UserText(m); }
std::string Describe(const endpoint::UserRemoved* m) { return UserText(m); }
std::string Describe(const endpoint::GroupCredentialsChanged* m) { return GroupText(m); }
std::string Describe(const endpoint::GroupAdded* m) { return GroupText(m); }
std::string Describe(const endpoint::GroupRemoved* m) { return GroupText(m); }
std::string Describe(const endpoint::YaraScanFile* m) {
  return m ? "YARA scan file " + m->file().path() : "";
}
std::string Describe(const endpoint::YaraScanProcess* m) {
  if (m == nullptr) return "";
  return fmt::format("YARA scan process {}:{}", m->process().process_id(),
                     m->process().image().file().name());
}
std::string Describe(const endpoint::AgentError* m) {
  if (m == nullptr) return "";
  return m->message().empty() ? "No message provided" : m->message();
}

std::string Describe(const endpoint::EventData* m) {
  if (m == nullptr) return "";
  const auto* oneof = m->GetDescriptor()->FindOneofByName("platform_event");
  const auto* reflection = m->GetReflection();
  const auto* member = reflection->GetOneofFieldDescriptor(*m, oneof);
  if (member == nullptr || member->cpp_type() != google::protobuf::FieldDescriptor::CPPTYPE_MESSAGE) {
    return "";
  }
  return DescribeMessage(&reflection->GetMessage(*m, member)).value_or("");
}

std::string Describe(const endpoint::Event* m) {
  if (m == nullptr) return "";
  return fmt::format("{}: {}", m->process().image().file().path(),
                     Describe(m->has_data() ? &m->data() : nullptr));
}

std::string Describe(const endpoint::linux::LinuxAuditConfigChanged* m) {
  return m ? fmt::format("{}: {}", m->list(), m->operation()) : "";
}
std::string Describe(const endpoint::linux::LinuxNetfilterConfigChanged* m) {
  return m ? fmt::format("{}: {}", m->table(), m->operation()) : "";
}
std::string Describe(const endpoint::linux::LibrarySymbolOverload* m) { return m ? m->name() : ""; }
std::string Describe(const endpoint::linux::BpfProgramLoaded* m) {
  return m ? std::to_string(m->prog_id()) : "";
}
std::string Describe(const endpoint::linux::BpfProgramUnloaded* m) {
  return m ? std::to_string(m->prog_id()) : "";
}
std::string Describe(const endpoint::linux::Ptrace* m) {
  // The request by its number, not its name.
  return m ? fmt::format("{} {}", static_cast<int>(m->request()), m->tracee_uuid()) : "";
}

std::string Describe(const endpoint::windows::RegistryCreateKey* m) {
  return m ? "Registry key " + m->key_name() : "";
}
std::string Describe(const endpoint::windows::RegistryDeleteKey* m) {
  return m ? "Registry key " + m->key_name() : "";
}
std::string Describe(const endpoint::windows::RegistryRenameKey* m) {
  return m ? "Registry key " + m->key_name() : "";
}
std::string Describe(const endpoint::windows::RegistrySetValueKey* m) {
  return m ? fmt::format("Registry key {}: {}", m->key_name(), m->value_name()) : "";
}
std::string Describe(const endpoint::windows::RegistryDeleteValueKey* m) {
  return m ? fmt::format("Registry key {}: {}", m->key_name(), m->value_name()) : "";
}
std::string Describe(const endpoint::windows::EtwDns* m) { return m ? m->query_name() : ""; }
std::string Describe(const endpoint::windows::EtwCveAudit* m) { return m ? m->cve_id() : ""; }
std::string Describe(const endpoint::windows::EtwPowershell* m) { return m ? m->path() : ""; }
std::string Describe(const endpoint::windows::EtwWmiActivity* m) { return m ? m->operation() : ""; }
std::string Describe(const endpoint::windows::EtwDefenderAvDetection* m) { return m ? m->path() : ""; }
std::string Describe(const endpoint::windows::EtwAmsi* m) { return m ? m->app_name() : ""; }
std::string Describe(const endpoint::windows::EtwConsumerBinding* m) { return m ? m->consumer() : ""; }

namespace {

using Describer = std::string (*)(const Message*);

template <class M>
std::pair<const Descriptor*, Describer> Entry() {
  return {M::descriptor(), [](const Message* m) -> std::string {
            if (m == nullptr) return Describe(static_cast<const M*>(nullptr));
            if (const M* typed = google::protobuf::DynamicCastToGenerated<M>(m)) return Describe(typed);
            // A message of the same type built by reflection (a dynamic message).
            M copy;
            copy.CopyFrom(*m);
            return Describe(&copy);
          }};
}

const std::unordered_map<const Descriptor*, Describer>& Describers() {
  static const std::unordered_map<const Descriptor*, Describer> table{
      Entry<endpoint::Heartbeat>(),
      Entry<endpoint::ProcessCreate>(),
      Entry<endpoint::ProcessFork>(),
      Entry<endpoint::ProcessExec>(),
      Entry<endpoint::ProcessExit>(),
      Entry<endpoint::ProcessChDir>(),
      Entry<endpoint::ProcessChRoot>(),
      Entry<endpoint::ProcessCredentialsChanged>(),
      Entry<endpoint::ProcessDebuggingStarted>(),
      Entry<endpoint::ProcessMmap>(),
      Entry<endpoint::ProcessMprotect>(),
      Entry<endpoint::ProcessEnvSet>(),
      Entry<endpoint::ProcessEnvUnset>(),
      Entry<endpoint::FileSetExtAttr>(),
      Entry<endpoint::FileCreate>(),
      Entry<endpoint::FileOpen>(),
      Entry<endpoint::FileWrite>(),
      Entry<endpoint::FileRead>(),
      Entry<endpoint::FileDelete>(),
      Entry<endpoint::FileTruncate>(),
      Entry<endpoint::FileAttributesChanged>(),
      Entry<endpoint::FileOwnerChanged>(),
      Entry<endpoint::FileClose>(),
      Entry<endpoint::FileLink>(),
      Entry<endpoint::FileRename>(),
      Entry<endpoint::FileImageLoaded>(),
      Entry<endpoint::MountFlags>(),
      Entry<endpoint::StatFs>(),
      Entry<endpoint::FileSystemMount>(),
      Entry<endpoint::FileSystemUnmount>(),
      Entry<endpoint::NetworkConnectionEstablished>(),
      Entry<endpoint::NetworkDnsQuery>(),
      Entry<endpoint::NetworkListen>(),
      Entry<endpoint::ServiceStarted>(),
      Entry<endpoint::ServiceStopped>(),
      Entry<endpoint::UserAuthrization>(),
      Entry<endpoint::UserAuthentication>(),
      Entry<endpoint::UserCredentialsChanged>(),
      Entry<endpoint::UserSessionStarted>(),
      Entry<endpoint::UserSessionEnd>(),
      Entry<endpoint::UserAdded>(),
      Entry<endpoint::UserRemoved>(),
      Entry<endpoint::GroupCredentialsChanged>(),
      Entry<endpoint::GroupAdded>(),
      Entry<endpoint::GroupRemoved>(),
      Entry<endpoint::YaraScanFile>(),
      Entry<endpoint::YaraScanProcess>(),
      Entry<endpoint::AgentError>(),
      Entry<endpoint::EventData>(),
      Entry<endpoint::Event>(),
      Entry<endpoint::linux::LinuxAuditConfigChanged>(),
      Entry<endpoint::linux::LinuxNetfilterConfigChanged>(),
      Entry<endpoint::linux::LibrarySymbolOverload>(),
      Entry<endpoint::linux::BpfProgramLoaded>(),
      Entry<endpoint::linux::BpfProgramUnloaded>(),
      Entry<endpoint::linux::Ptrace>(),
      Entry<endpoint::windows::RegistryCreateKey>(),
      Entry<endpoint::windows::RegistryDeleteKey>(),
      Entry<endpoint::windows::RegistryRenameKey>(),
      Entry<endpoint::windows::RegistrySetValueKey>(),
      Entry<endpoint::windows::RegistryDeleteValueKey>(),
      Entry<endpoint::windows::EtwDns>(),
      Entry<endpoint::windows::EtwCveAudit>(),
      Entry<endpoint::windows::EtwPowershell>(),
      Entry<endpoint::windows::EtwWmiActivity>(),
      Entry<endpoint::windows::EtwDefenderAvDetection>(),
      Entry<endpoint::windows::EtwAmsi>(),
      Entry<endpoint::windows::EtwConsumerBinding>(),
  };
  return table;
}

}  // namespace

bool HasDescription(const Descriptor* type) { return Describers().count(type) != 0; }

std::optional<std::string> DescribeMessage(const Message* m) {
  if (m == nullptr) return std::string();
  const auto it = Describers().find(m->GetDescriptor());
  if (it == Describers().end()) return std::nullopt;
  return it->second(m);
}

}  // namespace eventmodel
