#include "proto/describe/describe.h"

#include <google/protobuf/dynamic_message.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace eventmodel {
namespace {

using google::protobuf::FieldDescriptor;

const google::protobuf::OneofDescriptor* PlatformEvent() {
  return endpoint::EventData::descriptor()->FindOneofByName("platform_event");
}

TEST(Describe, EveryEventKindHasADescription) {
  ASSERT_EQ(PlatformEvent()->field_count(), 64);
  for (int i = 0; i < PlatformEvent()->field_count(); ++i) {
    const FieldDescriptor* f = PlatformEvent()->field(i);
    EXPECT_TRUE(HasDescription(f->message_type())) << f->name();
  }
  EXPECT_TRUE(HasDescription(endpoint::MountFlags::descriptor()));
  EXPECT_TRUE(HasDescription(endpoint::StatFs::descriptor()));
  for (const auto* none : {endpoint::Host::descriptor(), endpoint::MemoryProtection::descriptor(),
                           endpoint::MmapFlags::descriptor(), endpoint::NewPath::descriptor(),
                           endpoint::Destination::descriptor()}) {
    EXPECT_FALSE(HasDescription(none)) << none->full_name();
  }
  EXPECT_EQ(DescribeMessage(&endpoint::Host::default_instance()), std::nullopt);
}

// Each kind set but empty: only the fixed parts of its format remain.
TEST(Describe, EmptyMemberOfEachKind) {
  const std::map<std::string, std::string> fixed = {
      {"heartbeat", "0"},
      {"error", "No message provided"},
      {"process_exit", "0"},
      {"process_credentials_changed", ": -> :"},
      {"process_mmap", "anonymous -> 0"},
      {"process_mprotect", "anonymous @ 0 -> (0)"},
      {"process_env_set", "="},
      {"file_set_ext_attr", ": "},
      {"file_close", " (unhashed)"},
      {"file_link", " -> "},
      {"file_rename", " -> "},
      {"file_image_loaded", " (unhashed)"},
      {"file_system_mount", " -> "},
      {"network_connection_established", ":0 ()"},
      {"network_dns_query", ":0 ([])"},
      {"network_listen", ":0()"},
      {"user_authorization", " (0)"},
      {"user_authentication", " (0)"},
      {"user_credentials_changed", " (0)"},
      {"user_session_started", " (0)"},
      {"user_session_end", " (0)"},
      {"user_added", " (0)"},
      {"user_removed", " (0)"},
      {"group_credentials_changed", " (0)"},
      {"group_added", " (0)"},
      {"group_removed", " (0)"},
      {"yara_scan_file", "YARA scan file "},
      {"yara_scan_process", "YARA scan process 0:"},
      {"linux_audit_config_changed", ": "},
      {"linux_netfilter_config_changed", ": "},
      {"linux_bpf_prog_loaded", "0"},
      {"linux_bpf_prog_unloaded", "0"},
      {"linux_ptrace", "0 "},
      {"windows_registry_create_key", "Registry key "},
      {"windows_registry_delete_key", "Registry key "},
      {"windows_registry_rename_key", "Registry key "},
      {"windows_registry_set_value_key", "Registry key : "},
      {"windows_registry_delete_value_key", "Registry key : "},
  };
  for (int i = 0; i < PlatformEvent()->field_count(); ++i) {
    const FieldDescriptor* f = PlatformEvent()->field(i);
    endpoint::EventData data;
    data.GetReflection()->MutableMessage(&data, f);
    const auto it = fixed.find(f->name());
    const std::string want = it == fixed.end() ? "" : it->second;
    EXPECT_EQ(Describe(&data), want) << f->name();
    EXPECT_EQ(DescribeMessage(&data.GetReflection()->GetMessage(data, f)), want) << f->name();
  }
}

TEST(Describe, AbsentMessagesAreEmpty) {
  EXPECT_EQ(Describe(static_cast<const endpoint::Event*>(nullptr)), "");
  EXPECT_EQ(Describe(static_cast<const endpoint::EventData*>(nullptr)), "");
  EXPECT_EQ(Describe(static_cast<const endpoint::AgentError*>(nullptr)), "");
  EXPECT_EQ(Describe(static_cast<const endpoint::Heartbeat*>(nullptr)), "");
  EXPECT_EQ(Describe(static_cast<const endpoint::MountFlags*>(nullptr)), "");
  EXPECT_EQ(Describe(static_cast<const endpoint::linux::Ptrace*>(nullptr)), "");
  EXPECT_EQ(Describe(static_cast<const endpoint::linux::LibrarySymbolOverload*>(nullptr)), "");
  EXPECT_EQ(Describe(static_cast<const endpoint::windows::RegistryCreateKey*>(nullptr)), "");
  EXPECT_EQ(DescribeMessage(nullptr), "");
  endpoint::EventData none;
  EXPECT_EQ(Describe(&none), "");
}

struct Case {
  std::string name;
  std::function<void(endpoint::EventData&)> fill;
  std::string want;
};

TEST(Describe, FilledEvents) {
  const std::vector<Case> cases = {
      {"heartbeat uptime whole seconds",
       [](auto& d) {
         d.mutable_heartbeat()->mutable_system()->mutable_uptime()->set_seconds(3600);
         d.mutable_heartbeat()->mutable_system()->mutable_uptime()->set_nanos(900000000);
       },
       "3600"},
      {"heartbeat system without uptime", [](auto& d) { d.mutable_heartbeat()->mutable_system(); }, "0"},
      {"process create",
       [](auto& d) { d.mutable_process_create()->mutable_target()->mutable_image()->mutable_file()->set_path("/bin/sh"); },
       "/bin/sh"},
      {"process fork",
       [](auto& d) { d.mutable_process_fork()->mutable_child()->mutable_image()->mutable_file()->set_path("/bin/a"); },
       "/bin/a"},
      {"process exec",
       [](auto& d) { d.mutable_process_exec()->mutable_target()->mutable_image()->mutable_file()->set_path("/usr/bin/id"); },
       "/usr/bin/id"},
      {"process exit negative", [](auto& d) { d.mutable_process_exit()->set_exit_code(-9); }, "-9"},
      {"chdir", [](auto& d) { d.mutable_process_ch_dir()->mutable_target()->set_path("/tmp"); }, "/tmp"},
      {"chroot", [](auto& d) { d.mutable_process_ch_root()->mutable_target()->set_path("/jail"); }, "/jail"},
      {"creds names and ids",
       [](auto& d) {
         auto* c = d.mutable_process_credentials_changed();
         c->mutable_old_user()->set_identifier(1000);  // no name: the identifier
         c->mutable_old_group()->set_name("staff");
         c->mutable_new_user()->set_name("root");
         c->mutable_new_user()->set_identifier(0);
         c->mutable_new_group()->set_identifier(0);  // 0 counts as missing
       },
       "1000:staff -> root:"},
      {"debugging started",
       [](auto& d) { d.mutable_process_debugging_started()->mutable_target()->mutable_image()->mutable_file()->set_path("/bin/gdb"); },
       "/bin/gdb"},
      {"mmap with source, top bit set address",
       [](auto& d) {
         d.mutable_process_mmap()->mutable_source()->set_path("/lib/libc.so");
         d.mutable_process_mmap()->set_address(static_cast<int64_t>(0xffff800000000000ULL));
       },
       "/lib/libc.so -> -140737488355328"},
      {"mmap source with empty path", [](auto& d) { d.mutable_process_mmap()->mutable_source(); d.mutable_process_mmap()->set_address(4096); },
       "anonymous -> 4096"},
      {"mprotect",
       [](auto& d) {
         d.mutable_process_mprotect()->set_address(8192);
         d.mutable_process_mprotect()->mutable_protection()->set_raw_value(5);
       },
       "anonymous @ 8192 -> (5)"},
      {"env set", [](auto& d) { d.mutable_process_env_set()->set_name("LD_PRELOAD"); d.mutable_process_env_set()->set_value("/x.so"); },
       "LD_PRELOAD=/x.so"},
      {"env unset", [](auto& d) { d.mutable_process_env_unset()->set_name("PATH"); }, "PATH"},
      {"ext attr", [](auto& d) { d.mutable_file_set_ext_attr()->mutable_file()->set_path("/f"); d.mutable_file_set_ext_attr()->set_name("user.x"); },
       "/f: user.x"},
      {"create with file", [](auto& d) { d.mutable_file_create()->mutable_file()->set_path("/new"); }, "/new"},
      {"create falls back on destination file",
       [](auto& d) { d.mutable_file_create()->mutable_destination()->mutable_file()->set_path("/old-style"); }, "/old-style"},
      {"create with new_path shows the filename alone",
       [](auto& d) {
         auto* np = d.mutable_file_create()->mutable_destination()->mutable_new_path();
         np->mutable_directory()->set_path("/dir");
         np->set_filename("name.txt");
       },
       "name.txt"},
      {"open", [](auto& d) { d.mutable_file_open()->mutable_file()->set_path("/etc/passwd"); }, "/etc/passwd"},
      {"write", [](auto& d) { d.mutable_file_write()->mutable_target()->set_path("/w"); }, "/w"},
      {"read", [](auto& d) { d.mutable_file_read()->mutable_target()->set_path("/r"); }, "/r"},
      {"delete", [](auto& d) { d.mutable_file_delete()->mutable_target()->set_path("/d"); }, "/d"},
      {"truncate", [](auto& d) { d.mutable_file_truncate()->mutable_target()->set_path("/t"); }, "/t"},
      {"attributes", [](auto& d) { d.mutable_file_attributes_changed()->mutable_target()->set_path("/a"); }, "/a"},
      {"owner", [](auto& d) { d.mutable_file_owner_changed()->mutable_target()->set_path("/o"); }, "/o"},
      {"close hashed",
       [](auto& d) { d.mutable_file_close()->mutable_target()->set_path("/c"); d.mutable_file_close()->mutable_hash()->set_data("abc"); },
       "/c (abc)"},
      {"close hash without data", [](auto& d) { d.mutable_file_close()->mutable_hash(); }, " (unhashed)"},
      {"link", [](auto& d) { d.mutable_file_link()->mutable_source()->set_path("/s"); d.mutable_file_link()->set_filename("l"); },
       "/s -> l"},
      {"rename", [](auto& d) {
         d.mutable_file_rename()->mutable_source()->set_path("/from");
         d.mutable_file_rename()->mutable_destination()->mutable_file()->set_path("/to");
       }, "/from -> /to"},
      {"image loaded",
       [](auto& d) {
         d.mutable_file_image_loaded()->mutable_image()->mutable_file()->set_path("/lib/x.so");
         d.mutable_file_image_loaded()->mutable_image()->mutable_hash()->set_data("ff");
       },
       "/lib/x.so (ff)"},
      {"mount", [](auto& d) {
         d.mutable_file_system_mount()->mutable_statfs()->set_mount_source("/dev/sda1");
         d.mutable_file_system_mount()->mutable_statfs()->set_mount_target("/mnt");
       }, "/dev/sda1 -> /mnt"},
      {"unmount", [](auto& d) { d.mutable_file_system_unmount()->mutable_statfs()->set_mount_target("/mnt"); }, "/mnt"},
      {"connection", [](auto& d) {
         auto* c = d.mutable_network_connection_established()->mutable_connection();
         c->mutable_remote()->set_address("10.0.0.1");
         c->mutable_remote()->set_port(443);
         c->mutable_interface()->set_name("eth0");
       }, "10.0.0.1:443 (eth0)"},
      {"dns two questions", [](auto& d) {
         auto* q = d.mutable_network_dns_query();
         q->mutable_connection()->mutable_remote()->set_address("8.8.8.8");
         q->mutable_connection()->mutable_remote()->set_port(53);
         q->mutable_dns()->add_questions()->set_name("a.example");
         q->mutable_dns()->add_questions()->set_type("AAAA");
       }, "8.8.8.8:53 ([name: \"a.example\" type: \"AAAA\"])"},
      {"listen", [](auto& d) {
         d.mutable_network_listen()->mutable_local()->set_address("0.0.0.0");
         d.mutable_network_listen()->mutable_local()->set_port(22);
         d.mutable_network_listen()->set_transport_protocol("tcp");
       }, "0.0.0.0:22(tcp)"},
      {"service started", [](auto& d) { d.mutable_service_started()->mutable_service()->set_name("sshd"); }, "sshd"},
      {"service stopped", [](auto& d) { d.mutable_service_stopped()->mutable_service()->set_name("cron"); }, "cron"},
      {"user added, no fallback", [](auto& d) { d.mutable_user_added()->mutable_user()->set_name("bob"); }, "bob (0)"},
      {"user session", [](auto& d) {
         d.mutable_user_session_started()->mutable_user()->set_name("eve");
         d.mutable_user_session_started()->mutable_user()->set_identifier(1001);
       }, "eve (1001)"},
      {"group removed", [](auto& d) { d.mutable_group_removed()->mutable_group()->set_identifier(-2); }, " (-2)"},
      {"yara file", [](auto& d) { d.mutable_yara_scan_file()->mutable_file()->set_path("/x"); }, "YARA scan file /x"},
      {"yara process without image name", [](auto& d) { d.mutable_yara_scan_process()->mutable_process()->set_process_id(42); },
       "YARA scan process 42:"},
      {"yara process", [](auto& d) {
         d.mutable_yara_scan_process()->mutable_process()->set_process_id(7);
         d.mutable_yara_scan_process()->mutable_process()->mutable_image()->mutable_file()->set_name("bash");
       }, "YARA scan process 7:bash"},
      {"agent error", [](auto& d) { d.mutable_error()->set_message("disk full"); }, "disk full"},
      {"audit config", [](auto& d) {
         d.mutable_linux_audit_config_changed()->set_list("exit");
         d.mutable_linux_audit_config_changed()->set_operation("add_rule");
       }, "exit: add_rule"},
      {"netfilter ignores family, entries, saddr", [](auto& d) {
         auto* n = d.mutable_linux_netfilter_config_changed();
         n->set_table("filter");
         n->set_operation("replace");
         n->set_family(2);
         n->set_entries(9);
         n->set_saddr("1.2.3.4");
       }, "filter: replace"},
      {"symbol overload", [](auto& d) { d.mutable_linux_library_func_overloaded()->set_name("malloc"); }, "malloc"},
      {"bpf loaded negative", [](auto& d) { d.mutable_linux_bpf_prog_loaded()->set_prog_id(-5); }, "-5"},
      {"bpf unloaded", [](auto& d) { d.mutable_linux_bpf_prog_unloaded()->set_prog_id(12); }, "12"},
      {"ptrace attach, no tracee", [](auto& d) {
         d.mutable_linux_ptrace()->set_request(endpoint::linux::PTRACE_REQUEST_ATTACH);
       }, "15 "},
      {"ptrace number not name", [](auto& d) {
         d.mutable_linux_ptrace()->set_request(static_cast<endpoint::linux::PtraceRequest>(9999));
         d.mutable_linux_ptrace()->set_tracee_uuid("u-1");
         d.mutable_linux_ptrace()->set_raw_request(16);
       }, "9999 u-1"},
      {"registry create", [](auto& d) { d.mutable_windows_registry_create_key()->set_key_name("HKLM\\A"); }, "Registry key HKLM\\A"},
      {"registry delete", [](auto& d) { d.mutable_windows_registry_delete_key()->set_key_name("K"); }, "Registry key K"},
      {"registry rename shows the old name", [](auto& d) {
         d.mutable_windows_registry_rename_key()->set_key_name("Old");
         d.mutable_windows_registry_rename_key()->set_new_key_name("New");
       }, "Registry key Old"},
      {"registry set value", [](auto& d) {
         d.mutable_windows_registry_set_value_key()->set_key_name("K");
         d.mutable_windows_registry_set_value_key()->set_value_name("V");
       }, "Registry key K: V"},
      {"registry delete value, empty value name", [](auto& d) {
         d.mutable_windows_registry_delete_value_key()->set_key_name("K");
       }, "Registry key K: "},
      {"etw dns", [](auto& d) { d.mutable_windows_etw_dns()->set_query_name("q.example"); }, "q.example"},
      {"etw cve", [](auto& d) { d.mutable_windows_etw_cve_audit()->set_cve_id("CVE-1"); }, "CVE-1"},
      {"etw powershell", [](auto& d) { d.mutable_windows_etw_powershell()->set_path("C:\\a.ps1"); }, "C:\\a.ps1"},
      {"etw wmi", [](auto& d) { d.mutable_windows_etw_wmi_activity()->set_operation("Start"); }, "Start"},
      {"etw defender", [](auto& d) { d.mutable_windows_etw_defender_av_detection()->set_path("C:\\m"); }, "C:\\m"},
      {"etw amsi", [](auto& d) { d.mutable_windows_etw_amsi()->set_app_name("pwsh"); }, "pwsh"},
      {"etw consumer", [](auto& d) { d.mutable_windows_etw_consumer_binding()->set_consumer("C"); }, "C"},
  };
  for (const Case& c : cases) {
    endpoint::EventData data;
    c.fill(data);
    EXPECT_EQ(Describe(&data), c.want) << c.name;
  }
}

TEST(Describe, MountFlagsAndStatFs) {
  endpoint::MountFlags flags;
  flags.set_raw_value(-1);
  EXPECT_EQ(Describe(&flags), "-1");
  endpoint::StatFs statfs;
  statfs.set_mount_target("/boot");
  EXPECT_EQ(Describe(&statfs), "/boot");
}

TEST(Describe, Events) {
  endpoint::Event event;
  EXPECT_EQ(Describe(&event), ": ");
  event.mutable_data()->mutable_process_exec()->mutable_target()->mutable_image()->mutable_file()->set_path(
      "/usr/bin/id");
  EXPECT_EQ(Describe(&event), ": /usr/bin/id");  // no process
  event.mutable_process()->mutable_image()->mutable_file()->set_path("/bin/bash");
  EXPECT_EQ(Describe(&event), "/bin/bash: /usr/bin/id");
  event.clear_data();
  EXPECT_EQ(Describe(&event), "/bin/bash: ");
  event.mutable_process()->clear_image();
  EXPECT_EQ(Describe(&event), ": ");

  DescribedMessage described(&event);
  const Described& as_interface = described;
  EXPECT_EQ(as_interface.Describe(), ": ");
}

TEST(Describe, MessageBuiltByReflection) {
  google::protobuf::DynamicMessageFactory factory;
  std::unique_ptr<google::protobuf::Message> m(
      factory.GetPrototype(endpoint::ProcessEnvSet::descriptor())->New());
  m->GetReflection()->SetString(m.get(), m->GetDescriptor()->FindFieldByName("name"), "HOME");
  EXPECT_EQ(DescribeMessage(m.get()), "HOME=");
}

}  // namespace
}  // namespace eventmodel
