// Users and groups of the host state model.
#include <grp.h>
#include <unistd.h>

#include <charconv>

#include "edr/core/host_users.h"
#include "edr/core/utf8_text.h"
#include "edr/state/system_state.h"

namespace travik {
namespace pb = qor::xdr::endpoint;

const Error& state::ErrUserNotFound() {
  static const Error err("User not found");
  return err;
}

std::vector<SystemState::Msg<pb::User>> SystemState::GetUsers(GetOption options) {
  if (options & state::OptionRefresh) {
    if (auto accounts = travik::GetUsers(options_.paths.passwd)) {
      std::map<int32_t, Msg<pb::User>> fresh;
      for (const auto& account : *accounts) {
        int32_t id = 0;
        auto r = std::from_chars(account.Uid.data(), account.Uid.data() + account.Uid.size(), id);
        if (r.ec != std::errc() || r.ptr != account.Uid.data() + account.Uid.size()) id = 0;
        auto user = std::make_shared<pb::User>();
        user->set_identifier(id);
        user->set_name(ValidUtf8(account.Username));
        user->set_full_name(ValidUtf8(account.Name));
        user->mutable_linux();
        fresh[id] = std::move(user);
      }
      std::unique_lock lk(users_lock_);
      users_ = std::move(fresh);
    }
  }
  std::shared_lock lk(users_lock_);
  std::vector<Msg<pb::User>> out;
  out.reserve(users_.size());
  for (const auto& [id, user] : users_) out.push_back(user);
  return out;
}

Result<SystemState::Msg<pb::User>> SystemState::GetUserByName(const std::string& name, GetOption options) {
  for (const auto& user : GetUsers(options)) {
    if (user->name() == name) return user;
  }
  return state::ErrUserNotFound();
}

Result<SystemState::Msg<pb::User>> SystemState::GetUser(int32_t id, GetOption options) {
  if (id < 0) return Msg<pb::User>(nullptr);
  Msg<pb::User> cached;
  {
    std::shared_lock lk(users_lock_);
    if (auto it = users_.find(id); it != users_.end()) cached = it->second;
  }
  const bool lookup = cached ? (options & state::OptionReplace) != 0 : (options & state::OptionCreate) != 0;
  if (!lookup) {
    if (cached) return cached;
    return state::ErrUserNotFound();
  }
  auto account = LookupUserId(id, options_.paths.passwd);
  auto user = std::make_shared<pb::User>();
  user->set_identifier(id);
  if (!account) return Msg<pb::User>(user);
  user->set_name(ValidUtf8(account->Username));
  user->set_full_name(ValidUtf8(account->Name));
  std::unique_lock lk(users_lock_);
  users_[id] = user;
  return Msg<pb::User>(user);
}

SystemState::Msg<pb::Group> SystemState::GetGroup(int32_t id) {
  if (id < 0) return nullptr;
  {
    std::shared_lock lk(groups_lock_);
    if (auto it = groups_.find(id); it != groups_.end()) return it->second;
  }
  auto group = std::make_shared<pb::Group>();
  group->set_identifier(id);
  struct group entry;
  struct group* found = nullptr;
  std::vector<char> buf(16384);
  int rc;
  while ((rc = ::getgrgid_r(static_cast<gid_t>(id), &entry, buf.data(), buf.size(), &found)) == ERANGE &&
         buf.size() < (1u << 22)) {
    buf.resize(buf.size() * 2);
  }
  if (rc == 0 && found) {
    group->set_name(ValidUtf8(found->gr_name));
    std::unique_lock lk(groups_lock_);
    groups_[id] = group;
  }
  return group;
}

}  // namespace travik
