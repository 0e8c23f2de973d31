#include "ctl/config/config_commands.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <map>

#include "ctl/common/output.h"
#include "ctl/proto/ctl_client.h"
#include "edr/core/base64.h"
#include "edr/core/code_sign.h"
#include "edr/core/config_file.h"
#include "edr/core/file_util.h"
#include "edr/service/apply_config.h"
#include "qor/xdr/endpoint/linux/linux.pb.h"

namespace travik::ctl {
namespace {

namespace lx = qor::xdr::endpoint::linux;

// Enumeration name of an event type id → its configuration event name.
const std::map<std::string, std::string>& AliasMap() {
  static const auto* aliases = [] {
    auto* m = new std::map<std::string, std::string>();
    for (const auto& [name, id] : EventToTypeMap()) {
      if (const auto* v = lx::EventType_descriptor()->FindValueByNumber(id)) (*m)[v->name()] = std::string(name);
    }
    return m;
  }();
  return *aliases;
}

std::vector<std::string> SplitAtCommas(const std::string& arg) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    const size_t comma = arg.find(',', start);
    pieces.push_back(arg.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return pieces;
    start = comma + 1;
  }
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

const std::vector<std::string>& AllPluginTypes() {
  static const std::vector<std::string> types = {"procmon", "fswatch", "firewall", "uprobe", "audit", "zoral"};
  return types;
}

Result<Config> LoadConfigFromFile(const std::filesystem::path& path) {
  auto unverified = NewUnverifiedConfig(path);
  if (!unverified) return unverified.error();
  return std::move(unverified->config);
}

Result<void> VerifyFile(std::string_view certificate, const std::filesystem::path& signature_path,
                        const std::filesystem::path& data_path) {
  auto data = ReadFile(data_path);
  if (!data) return data.error();
  auto text = ReadFile(signature_path);
  if (!text) return text.error();
  auto signature = DecodeBase64(*text);
  if (!signature) return signature.error();
  return VerifyData(certificate, *signature, *data);
}

std::vector<int32_t> EventIdsOf(const std::vector<std::string>& args) {
  const auto& aliases = AliasMap();
  std::vector<int32_t> ids;
  for (const auto& arg : args) {
    for (std::string piece : SplitAtCommas(arg)) {
      if (auto alias = aliases.find(piece); alias != aliases.end()) piece = alias->second;
      if (Lower(piece) == "all") {
        const auto* type = lx::EventType_descriptor();
        for (int i = 0; i < type->value_count(); ++i) ids.push_back(type->value(i)->number());
        return ids;
      }
      if (auto id = EventTypeByName(piece)) {
        ids.push_back(*id);
        continue;
      }
      log::Err("{} not found", piece);
      for (const auto& [enum_name, event_name] : aliases) {
        if (enum_name.find(piece) != std::string::npos) log::Info("Alternative: {}", enum_name);
      }
    }
  }
  return ids;
}

int ApplyConfig(const CtlEnv& env, const std::vector<std::string>& args, bool at_runtime) {
  const std::filesystem::path config_path = std::filesystem::absolute(args[0]);
  const std::filesystem::path signature_path = std::filesystem::absolute(args[1]);
  if (at_runtime) {
    proto::UpdateCommand request;
    request.mutable_update_config_local()->set_config_path(config_path.string());
    request.mutable_update_config_local()->set_signature_path(signature_path.string());
    if (auto r = env.client->Update(DeadlineIn(kRuntimeApplyLimit), request); !r) {
      log::Fatal("Config update failed: {}", r.error().message());
    }
    return 0;
  }
  // The signature must chain to the build-time certificate: no verification
  // failure is let through, and the bytes verified are the bytes installed.
  auto applied = ApplyConfigFiles(config_path, signature_path, {env.paths.config, env.paths.config_sign},
                                  env.code_sign_cert);
  if (!applied) {
    const ApplyStep* step = applied.error().As<ApplyStep>();
    const std::string& text = applied.error().message();
    if (step && *step == ApplyStep::kSignatureFile) {
      log::Err("Unable to commit signature update: {}", text);
    } else if (step && *step == ApplyStep::kConfigFile) {
      log::Err("{}", text);
    } else {
      log::Err("Unable to apply cofnig: {}", text);
    }
    return 1;
  }
  log::Info("Config {} successfully applied", applied->ConfigId);
  return 0;
}

int SwitchEvents(const CtlEnv& env, const std::vector<std::string>& args, bool enable) {
  if (args.empty()) {
    log::Info("Usage: travikctl config {} [EVENT]...\n", enable ? "enable" : "disable");
    log::Info("Possible events:");
    const auto* type = lx::EventType_descriptor();
    for (const auto& [name, id] : EventToTypeMap()) {
      const auto* v = type->FindValueByNumber(id);
      log::Info("{}, {}", name, v ? v->name() : std::to_string(id));
    }
  }
  const std::vector<int32_t> ids = EventIdsOf(args);
  if (ids.empty()) return 0;
  auto sent = enable ? env.client->EnableEvents(env.request_deadline, ids)
                     : env.client->DisableEvents(env.request_deadline, ids);
  if (!sent) log::Fatal("Command error: {}", sent.error().message());
  return 0;
}

int SwitchModules(const CtlEnv& env, const std::vector<std::string>& args, bool enable) {
  if (args.empty()) {
    log::Info("Usage: travikctl config module {} [MODULE]...\n", enable ? "enable" : "disable");
    log::Info("Possible modules: [{}]", fmt::join(AllPluginTypes(), " "));
    return 0;
  }
  auto sent = enable ? env.client->EnableModules(env.request_deadline, args)
                     : env.client->DisableModules(env.request_deadline, args);
  if (!sent) log::Fatal("Command error: {}", sent.error().message());
  return 0;
}

int SetIsolation(const CtlEnv& env, const std::vector<std::string>& args) {
  AssertOptions(args[0], {"on", "off"});
  if (auto sent = env.client->SetNetworkIsolation(env.request_deadline, args[0] == "on"); !sent) {
    log::Fatal("Command error: {}", sent.error().message());
  }
  return 0;
}

int ShowServer(const CtlEnv& env) {
  auto config = LoadConfigFromFile(env.paths.config);
  if (!config) log::Fatal("Unable to read config: {}", config.error().message());
  log::Info("{}", config->ServerHost);
  return 0;
}

}  // namespace travik::ctl
