#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "plugins/lin/mappings.h"
#include "plugins/lin/sigma_mappers.h"
#include "plugins/lin/signature_tables.h"

namespace zoral::plugins::lin {
namespace {

using Path = std::vector<std::string_view>;
using mappings::CATEGORY_TO_PROTOBUF_EVENTS_LIN;
using mappings::GLOBALS_LIN;
using mappings::SHORTCUTS_PROTOBUF_LIN;
using signature::PACKAGE_MANAGERS;
using signature::SIGMA_HELPERS_LOOKUP_LIN;

// Kept first in the binary so that, as far as the runner allows, these are the first users.
TEST(LinTables, ConcurrentFirstUsersShareOneInstance) {
  constexpr int kThreads = 8;
  std::vector<std::vector<const void*>> seen(kThreads);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&seen, t] {
        seen[t] = {&CATEGORY_TO_PROTOBUF_EVENTS_LIN(), &SHORTCUTS_PROTOBUF_LIN(), &GLOBALS_LIN(),
                   &SIGMA_HELPERS_LOOKUP_LIN(), &PACKAGE_MANAGERS(), &SIGMA_MAPPERS()};
      });
    }
  }
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]) << "thread " << t;
  EXPECT_EQ(SHORTCUTS_PROTOBUF_LIN().size(), 16u);  // fully built for everyone
}

TEST(LinTables, CategoriesListTheirEventKindsInOrder) {
  const auto& table = CATEGORY_TO_PROTOBUF_EVENTS_LIN();
  EXPECT_EQ(table.size(), 9u);
  struct Case { std::string_view category; Path kinds; };
  for (const Case& c : std::initializer_list<Case>{
           {"process_creation", {"process_exec"}},
           {"file_create", {"file_create"}},
           {"file_change", {"file_write"}},
           {"file_delete", {"file_delete"}},
           {"file_access", {"file_open"}},
           {"file_rename", {"file_rename"}},
           {"file_event",
            {"file_open", "file_link", "file_write", "file_read", "file_close", "file_delete", "file_truncate",
             "file_owner_changed", "file_attributes_changed", "file_create", "file_rename"}},
           {"image_load", {"file_image_loaded"}},
           {"network_connection", {"network_connection_established"}},
       }) {
    auto it = table.find(c.category);
    ASSERT_NE(it, table.end()) << c.category;
    EXPECT_EQ(it->second, c.kinds) << c.category;
  }
  // Exact text only: folding case is the caller's business.
  for (std::string_view missing : {"File_Event", "process-creation", "registry_event", "", "file_event "}) {
    EXPECT_FALSE(table.contains(missing)) << missing;
  }
}

TEST(LinTables, ShortcutsResolvePerEventKind) {
  const auto& table = SHORTCUTS_PROTOBUF_LIN();
  ASSERT_EQ(table.size(), 16u);
  std::size_t shortcuts = 0;
  for (const auto& [kind, inner] : table) shortcuts += inner->size();
  EXPECT_EQ(shortcuts, 53u);

  // The lookup the rule compiler makes: the kind's own table first, then "all".
  auto resolve = [&](std::string_view kind, std::string_view name) -> std::optional<Path> {
    for (std::string_view key : {kind, std::string_view("all")}) {
      auto it = table.find(key);
      if (it == table.end()) continue;
      auto found = it->second->find(name);
      if (found != it->second->end()) return found->second;
    }
    return std::nullopt;
  };
  struct Case { std::string_view kind, name; std::optional<Path> path; };
  for (const Case& c : std::initializer_list<Case>{
           {"process_exec", "HeaderProcessCommandLine", Path{"get_header", "process", "cmdline"}},
           {"registry_set", "HeaderProcessImage", Path{"get_header", "process", "image", "file", "path"}},
           {"file_open", "HeaderProcessImage", Path{"get_header", "process", "image", "file", "path"}},
           {"process_exec", "CommandLine", Path{"target", "cmdline"}},
           {"process_fork", "CommandLine", Path{"find_process_by_uid", "cmdline"}},
           {"file_write", "CommandLine", Path{"find_process_by_uid", "cmdline"}},
           {"file_link", "CommandLine", std::nullopt},
           {"file_open", "CommandLine", std::nullopt},
           {"file_image_loaded", "CommandLine", std::nullopt},
           {"file_create", "TargetFilename", Path{"destination", "destination", "file", "path"}},
           {"file_rename", "TargetFilename", Path{"destination", "destination", "new_path", "filename"}},
           {"file_link", "TargetFilename", Path{"filename"}},
           {"file_open", "Path", Path{"file", "path"}},
           {"process_fork", "Image", Path{"child", "image", "file", "path"}},
           {"process_exec", "ParentProcessUniqueId", Path{"target", "parent_process_uuid"}},
           {"network_connection_established", "HeaderParentImage", Path{"find_parent_by_uid", "image", "path"}},
           {"network_connection_established", "RemotePort", Path{"connection", "remote", "port"}},
           {"process_exec", "HeaderParentImage", std::nullopt},
           {"process_exec", "commandline", std::nullopt},
           {"network_listen", "Image", std::nullopt},
       }) {
    EXPECT_EQ(resolve(c.kind, c.name), c.path) << c.kind << " " << c.name;
  }
}

TEST(LinTables, ShortcutCopiesShareInnerTablesAndTheBuilderMakesFreshOnes) {
  const ShortcutTable& table = SHORTCUTS_PROTOBUF_LIN();
  ShortcutTable copy = table;
  ShortcutTable fresh = mappings::build_shortcuts_protobuf_lin();
  ASSERT_EQ(fresh.size(), table.size());
  for (const auto& [kind, inner] : table) {
    EXPECT_EQ(copy.at(kind).get(), inner.get()) << kind;
    EXPECT_NE(fresh.at(kind).get(), inner.get()) << kind;
    EXPECT_EQ(*fresh.at(kind), *inner) << kind;
  }
}

TEST(LinTables, GlobalsKeepTheirItemsAsWritten) {
  const auto& table = GLOBALS_LIN();
  EXPECT_EQ(table.size(), 26u);
  struct Case { std::string_view name; std::size_t count; std::string_view first, last; };
  for (const Case& c : std::initializer_list<Case>{
           {"HACKTOOLS", 19, "/sqlmap", "/Dirty-Pipe.sh"},
           {"GLOBAL_NET_TRANSFER_UTILS", 9, "/certutil", "/nc"},
           {"GLOBAL_SHELL_BINARIES", 7, "/sh", "busybox"},
           {"NETWORK_UTILS", 8, "/arp", "/ping"},
           {"GLOBAL_GROUP_UTILS", 6, "/group", "/libuser-lid"},
           {"GLOBAL_SHELL_CONFIG_FILE_NAMES", 6, "sh_profile", "zshrc"},
           {"NETWORK_SERVICE_DISCOVERY_UTILS", 7, "nmap", "superscan"},
           {"FILE_DELETION_COMMANDS", 6, "/rm", "/mv"},
           {"CREDENTIAL_DUMPING_UTILS", 2, "unshadow", "laZagne.py"},
           {"GLOBAL_INTERPRETERS", 6, "/python", "/php"},
           {"WEB_CONTENT_PATHS", 2, "/var/www", "/htdocs"},
           {"INTERNAL_NETWORKS_PREFIXES", 20, " 10.", " 169.254."},
           {"SYSTEM_DISCOVERY_UTILS", 14, "/lsattr", "/dmidecode"},
           {"USER_DISCOVERY_UTILS", 9, "uname", "/logname"},
           {"GLOBAL_FILE_TRANSFER_UTILS", 11, "/certutil", "/nc"},
           {"TROJAN_FILENAMES", 50, "6asd7as7d76asd", "assailant.x86"},
           {"GLOBAL_FILE_DISCOVERY_COMMANDS", 5, "/ls", "/tree"},
           {"USER_DISCOVERY_RARE_UTILS", 4, "/w", "/logname"},
           {"WEB_SERVERS", 8, "/httpd", "/caddy"},
           {"FILESYSTEM_UTILS", 6, "shred", "mkreiserfs"},
           {"NETWORK_SNIFFING_UTILS", 6, "tcpdump", "ngrep"},
           {"GLOBAL_AUDITD_PATHS", 3, "audispd.con", "libaudit.conf"},
           {"COMPRESSION_UTILS", 5, "gunzip", "/zip"},
           {"FILE_VIEW_UTILS", 6, "/cat", "/less"},
           {"GLOBAL_SYSLOG_PATHS", 3, "syslog.conf", "syslog-ng.conf"},
           {"GLOBAL_PACKAGE_MANAGERS", 7, "bin/dpkg", "bin/pacman"},
       }) {
    auto it = table.find(c.name);
    ASSERT_NE(it, table.end()) << c.name;
    ASSERT_EQ(it->second.size(), c.count) << c.name;
    EXPECT_EQ(it->second.front(), c.first) << c.name;
    EXPECT_EQ(it->second.back(), c.last) << c.name;
  }
  for (std::string_view prefix : table.at("INTERNAL_NETWORKS_PREFIXES")) {
    EXPECT_EQ(prefix.substr(0, 1), " ") << "'" << prefix << "'";
  }
  const auto& fs = table.at("FILESYSTEM_UTILS");
  EXPECT_NE(std::find(fs.begin(), fs.end(), "mk2efs"), fs.end());
  EXPECT_EQ(table.at("GLOBAL_AUDITD_PATHS").front().size(), 11u);
  const auto& trojans = table.at("TROJAN_FILENAMES");
  EXPECT_EQ(std::set<std::string_view>(trojans.begin(), trojans.end()).size(), 50u);
}

TEST(LinTables, HelperFiltersTakeContextEventAndReason) {
  const auto& [first, second] = SIGMA_HELPERS_LOOKUP_LIN();
  EXPECT_TRUE(second.empty());
  EXPECT_FALSE(second.contains("package_manager_filter"));
  ASSERT_EQ(first.size(), 9u);
  const HelperParams params{{"ctx", "LinuxHostContext"}, {"event", "Event"}, {"reason", "TriggerReason"}};
  for (std::string_view helper :
       {"package_manager_filter", "filter_mount_ns", "filter_pid_ns", "filter_net_ns", "filter_user_ns",
        "filter_pid_1", "filter_proc_uid_0", "filter_apt_user_header", "filter_apt_user_exec_payload"}) {
    auto it = first.find(helper);
    ASSERT_NE(it, first.end()) << helper;
    EXPECT_EQ(it->second, params) << helper;
  }
}

TEST(LinTables, PackageManagersRecogniseManagerPaths) {
  const re2::RE2& re = PACKAGE_MANAGERS();
  ASSERT_TRUE(re.ok()) << re.error();
  struct Case { std::string_view text; bool matches; };
  for (const Case& c : std::initializer_list<Case>{
           {"/usr/bin/apt", true},
           {"usr/bin/yum", true},
           {"/usr/bin/apt-get install curl", true},
           {"/usr/bin/dpkg-deb -x pkg.deb /tmp/x", true},
           {"dnf", true},
           {"yum install -y nginx", true},
           {"/usr/bin/rpm -qa", true},
           {"pacman -Syu", true},
           {"/usr/lïb/yum", true},             // directory names are Unicode words
           {"/srv/日本_dir/dpkg", true},
           {"/opt/my-tools/yum", false},       // "-" is no word character
           {"/tmp/laptop", false},             // the name must open the text or follow a "/"
           {"/usr/bin/capture", false},
           {"sudo apt-get install curl", false},
           {"/usr/bin/python3 /opt/dnf/run.py", false},
           {"/usr/bin/", false},
           {"", false},
       }) {
    EXPECT_EQ(re2::RE2::PartialMatch(c.text, re), c.matches) << c.text;
  }
}

TEST(LinTables, SigmaMappersCarryCopiesOfTheLinuxTablesOnly) {
  const SigmaMappers& m = SIGMA_MAPPERS();
  for (std::size_t p : {SigmaMappers::kWindows, SigmaMappers::kMacos}) {
    const PlatformMappers& none = m.platforms[p];
    EXPECT_FALSE(none.internal_categories || none.internal_shortcuts || none.proto_categories ||
                 none.proto_shortcuts || none.helpers_first || none.helpers_second || none.globals)
        << p;
  }
  const PlatformMappers& lin = m.platforms[SigmaMappers::kLinux];
  EXPECT_FALSE(lin.internal_categories);
  EXPECT_FALSE(lin.internal_shortcuts);
  ASSERT_TRUE(lin.proto_categories && lin.proto_shortcuts && lin.helpers_first && lin.helpers_second && lin.globals);
  EXPECT_EQ(*lin.proto_categories, CATEGORY_TO_PROTOBUF_EVENTS_LIN());
  EXPECT_NE(&*lin.proto_categories, &CATEGORY_TO_PROTOBUF_EVENTS_LIN());
  EXPECT_EQ(*lin.proto_shortcuts, SHORTCUTS_PROTOBUF_LIN());  // shares the inner tables
  EXPECT_EQ(*lin.helpers_first, SIGMA_HELPERS_LOOKUP_LIN().first);
  EXPECT_TRUE(lin.helpers_second->empty());
  EXPECT_EQ(*lin.globals, GLOBALS_LIN());
}

}  // namespace
}  // namespace zoral::plugins::lin
