#include "edr/state/process_info.h"

#include "edr/state/utf8_text.h"

namespace travik::state {

PsProcessAdapter NewPsProcessAdapter(LiveProcess process) {
  PsProcessAdapter a(std::move(process));
  auto exe = a.process_.Exe();
  a.executable_ = exe ? *exe : std::string();
  if (a.executable_.empty()) {
    // Kernel threads have no exe link; their name may still match a program.
    if (auto name = a.process_.Name()) a.executable_ = LookPath(*name);
  }
  constexpr std::string_view kDeleted = " (deleted)";
  if (a.executable_.size() >= kDeleted.size() &&
      a.executable_.compare(a.executable_.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
    a.executable_.resize(a.executable_.size() - kDeleted.size());
  }
  return a;
}

std::string PsProcessAdapter::GetCli() const {
  auto args = process_.Cmdline();
  if (!args) return {};
  std::string joined;
  for (size_t i = 0; i < args->size(); ++i) {
    if (i) joined += ' ';
    joined += (*args)[i];
  }
  return ToUTF8String(joined);
}

std::string PsProcessAdapter::GetEnv() const {
  auto entries = process_.Environ();
  if (!entries) return {};
  std::string joined;
  for (size_t i = 0; i < entries->size(); ++i) {
    if (i) joined += ' ';
    joined += (*entries)[i];
  }
  return ToUTF8String(joined);
}

int64_t PsProcessAdapter::CreateTimeMs() const {
  auto ms = process_.CreateTimeMs();
  return ms ? *ms : 0;
}

TimePoint PsProcessAdapter::GetCreateTime() const {
  return TimePoint(std::chrono::seconds(CreateTimeMs() / 1000));
}

int64_t PsProcessAdapter::GetCreateTimeRaw() const { return CreateTimeMs() / 1000 * 1'000'000'000; }

int32_t PsProcessAdapter::GetEGid() const {
  auto ids = process_.Gids();
  return ids && ids->size() >= 2 ? (*ids)[1] : -1;
}

int32_t PsProcessAdapter::GetEUid() const {
  auto ids = process_.Uids();
  return ids && ids->size() >= 2 ? (*ids)[1] : -1;
}

std::optional<qor::xdr::endpoint::linux::Namespaces> PsProcessAdapter::GetNamespaces() const {
  return ReadNamespacesFor(process_.ProcRoot(), process_.Pid());
}

int32_t PsProcessAdapter::GetPGid() const {
  Stat st;
  if (!GetStat(process_.ProcRoot(), static_cast<uint64_t>(process_.Pid()), &st)) return 0;
  return static_cast<int32_t>(st.Pgrp);
}

int32_t PsProcessAdapter::GetPPid() const {
  auto ppid = process_.Ppid();
  return ppid ? *ppid : 0;
}

int32_t PsProcessAdapter::GetSessionId() const { return GetProcessSession(process_.ProcRoot(), process_.Pid()); }

ProcessSecurityContext PsProcessAdapter::Context() const {
  if (!se_ctx_.empty()) return ProcessSecurityContext(se_ctx_);
  return ProcessSecurityContext(GetProcessSecurityContext(process_.ProcRoot(), process_.Pid()));
}

std::optional<qor::xdr::endpoint::linux::Creds> PsProcessAdapter::GetCreds() const {
  auto uids = process_.Uids();
  auto gids = process_.Gids();
  if (!uids || !gids || uids->size() < 4 || gids->size() < 4) return std::nullopt;
  qor::xdr::endpoint::linux::Creds c;
  c.set_uid((*uids)[0]);
  c.set_euid((*uids)[1]);
  c.set_suid((*uids)[2]);
  c.set_fsuid((*uids)[3]);
  c.set_gid((*gids)[0]);
  c.set_egid((*gids)[1]);
  c.set_sgid((*gids)[2]);
  c.set_fsgid((*gids)[3]);
  return c;
}

}  // namespace travik::state
