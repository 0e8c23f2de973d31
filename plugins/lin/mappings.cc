#include "plugins/lin/mappings.h"

#include <initializer_list>

namespace zoral::plugins::lin::mappings {
namespace {

using Row = std::pair<std::string_view, std::initializer_list<std::string_view>>;

NameLists build_lists(std::initializer_list<Row> rows) {
  NameLists table;
  table.reserve(rows.size());
  for (const auto& [name, items] : rows) table.insert_or_assign(name, std::vector<std::string_view>(items));
  return table;
}

}  // namespace

const CategoryTable& CATEGORY_TO_PROTOBUF_EVENTS_LIN() {
  // Never freed: signatures and rule reloads may still read it while the process exits.
  static const CategoryTable* table = new CategoryTable(build_lists({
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
  }));
  return *table;
}

ShortcutTable build_shortcuts_protobuf_lin() {
  using Entry = std::pair<std::string_view, std::initializer_list<std::string_view>>;
  auto inner = [](std::initializer_list<Entry> entries) {
    auto map = std::make_shared<Shortcuts>();
    for (const auto& [name, path] : entries) map->insert_or_assign(name, FieldPath(path));
    return std::shared_ptr<const Shortcuts>(std::move(map));
  };
  // The file events that reach their file through `target`.
  auto target_file_event = [&] {
    return inner({{"CommandLine", {"find_process_by_uid", "cmdline"}},
                  {"Path", {"target", "path"}},
                  {"TargetFilename", {"target", "path"}}});
  };

  ShortcutTable table;
  table.reserve(16);
  table.insert_or_assign("all", inner({{"HeaderProcessCommandLine", {"get_header", "process", "cmdline"}},
                                       {"HeaderProcessImage", {"get_header", "process", "image", "file", "path"}}}));
  table.insert_or_assign("file_attributes_changed", target_file_event());
  table.insert_or_assign("file_close", target_file_event());
  // "destination" twice: the event's field, then the variant group of the same name inside it.
  table.insert_or_assign("file_create",
                         inner({{"CommandLine", {"find_process_by_uid", "cmdline"}},
                                {"TargetFilename", {"destination", "destination", "file", "path"}}}));
  table.insert_or_assign("file_delete", target_file_event());
  table.insert_or_assign("file_image_loaded", inner({{"TargetFilename", {"image", "file", "path"}}}));
  table.insert_or_assign("file_link", inner({{"SourceFilename", {"source", "path"}},
                                             {"TargetDirectory", {"target_directory", "path"}},
                                             {"TargetFilename", {"filename"}}}));
  table.insert_or_assign("file_open", inner({{"Path", {"file", "path"}}, {"TargetFilename", {"file", "path"}}}));
  table.insert_or_assign("file_owner_changed", target_file_event());
  table.insert_or_assign("file_read", target_file_event());
  table.insert_or_assign("file_rename",
                         inner({{"SourceFilename", {"source", "path"}},
                                {"TargetFilename", {"destination", "destination", "new_path", "filename"}}}));
  table.insert_or_assign("file_truncate", target_file_event());
  table.insert_or_assign("file_write", target_file_event());
  table.insert_or_assign("network_connection_established",
                         inner({{"DestinationHostname", {"connection", "url"}},
                                {"DestinationIp", {"connection", "remote", "address"}},
                                {"HeaderParentImage", {"find_parent_by_uid", "image", "path"}},
                                {"LocalIp", {"connection", "local", "address"}},
                                {"LocalPort", {"connection", "local", "port"}},
                                {"Protocol", {"connection", "network_protocol"}},
                                {"RemoteIp", {"connection", "remote", "address"}},
                                {"RemotePort", {"connection", "remote", "port"}}}));
  table.insert_or_assign("process_exec",
                         inner({{"CommandLine", {"target", "cmdline"}},
                                {"Image", {"target", "image", "file", "path"}},
                                {"ParentCommandLine", {"find_parent_by_uid", "cmdline"}},
                                {"ParentImage", {"find_parent_by_uid", "image", "path"}},
                                {"ParentProcessUniqueId", {"target", "parent_process_uuid"}},
                                {"UniqueId", {"target", "process_uuid"}}}));
  table.insert_or_assign("process_fork",
                         inner({{"CommandLine", {"find_process_by_uid", "cmdline"}},
                                {"Image", {"child", "image", "file", "path"}},
                                {"ParentCommandLine", {"find_parent_by_uid", "cmdline"}},
                                {"ParentImage", {"find_parent_by_uid", "image", "path"}},
                                {"ParentProcessUniqueId", {"child", "parent_process_uuid"}},
                                {"UniqueId", {"child", "process_uuid"}}}));
  return table;
}

const ShortcutTable& SHORTCUTS_PROTOBUF_LIN() {
  static const ShortcutTable* table = new ShortcutTable(build_shortcuts_protobuf_lin());
  return *table;
}

const GlobalsTable& GLOBALS_LIN() {
  static const GlobalsTable* table = new GlobalsTable(build_lists({
      {"HACKTOOLS",
       {"/sqlmap", "/teamserver", "/aircrack-ng", "/john", "/setoolkit", "/wpscan", "/hydra", "/nikto", "/ebpfkit",
        "/bpfdos", "/exechijack", "/pidhide", "/writeblocker", "/linuxprivchecker.py", "/linpeas.sh", "/LinEnum",
        "/Snake.sh", "/Snake.nocomments.sh", "/Dirty-Pipe.sh"}},
      {"GLOBAL_NET_TRANSFER_UTILS", {"/certutil", "/rsync", "/scp", "/sftp", "/ssh", "/wget", "/curl", "/ftp", "/nc"}},
      {"GLOBAL_SHELL_BINARIES", {"/sh", "/bash", "/zsh", "/fish", "/csh", "/dash", "busybox"}},
      {"NETWORK_UTILS", {"/arp", "/ifconfig", "/ip", "/ss", "/route", "/lsof", "/netstat", "/ping"}},
      {"GLOBAL_GROUP_UTILS", {"/group", "/groups", "/id", "/usermod", "/lid", "/libuser-lid"}},
      {"GLOBAL_SHELL_CONFIG_FILE_NAMES", {"sh_profile", "shrc", "sh_history", "shenv", "bashrc", "zshrc"}},
      {"NETWORK_SERVICE_DISCOVERY_UTILS",
       {"nmap", "zenmap", "ipscan", "nbtscan", "masscan", "unicornscan", "superscan"}},
      {"FILE_DELETION_COMMANDS", {"/rm", "/srm", "/shred", "/dd", "/unlink", "/mv"}},
      {"CREDENTIAL_DUMPING_UTILS", {"unshadow", "laZagne.py"}},
      {"GLOBAL_INTERPRETERS", {"/python", "/ruby", "/perl", "/sh", "/bash", "/php"}},
      {"WEB_CONTENT_PATHS", {"/var/www", "/htdocs"}},
      {"INTERNAL_NETWORKS_PREFIXES",
       {" 10.", " 192.168.", " 172.16.", " 172.17.", " 172.18.", " 172.19.", " 172.20.", " 172.21.", " 172.22.",
        " 172.23.", " 172.24.", " 172.25.", " 172.26.", " 172.27.", " 172.28.", " 172.29.", " 172.30.", " 172.31.",
        " 127.", " 169.254."}},
      {"SYSTEM_DISCOVERY_UTILS",
       {"/lsattr", "/lsblk", "/lsdiff", "/lshw", "/lsipc", "/lslocks", "/lslogins", "/lsmem", "/lsns", "/lspci",
        "/lspcmcia", "/lspgpot", "/lsusb", "/dmidecode"}},
      {"USER_DISCOVERY_UTILS", {"uname", "whoami", "/w", "/who", "/users", "/last", "/whoami", "/id", "/logname"}},
      {"GLOBAL_FILE_TRANSFER_UTILS",
       {"/certutil", "/rsync", "/scp", "/sftp", "/ssh", "/wget", "/curl", "/ftp", "/cp", "/mv", "/nc"}},
      {"TROJAN_FILENAMES",
       {"6asd7as7d76asd", "SNOOPY", "mirai", "gang123isgodloluaintgettingthesebinslikedammwtf", "3AvA", "zyx.x86",
        "Tsunami", "db0fa4b8db0333367e9bda3ab68b8042", "76d32be0", "b7.x86", "something.x86", "vcimanagement",
        "telnet.wget", "sram.x86", "hinata-", "screm", "http.wget", "Sakura", "dttttt", "olol.x86", "RUN.x86",
        "bins.x86", "KingOfZeroNummer", "ZenZ", "mk.x86", "enoshima", "Rubify", "sys.x86", "wykonywalny", "WTF.x86",
        "AbAC.x86", "trc.x86", "devx.x86", "xiaojue", "gewa.x86", "shithiroz", "Okami",
        "tsunamibro329dj12fka432jfk13420smokeout", "qobbinas", "loudscream.x86", "rebirth.x86", "netlog.x86",
        "tenda.x86", "zyxlel.x86", "lb.x86", "toxocara", "sdjdshdgdsdsfsfausjashsaggsafsfaa.x86", "robben.x86",
        "SSH.x86", "assailant.x86"}},
      {"GLOBAL_FILE_DISCOVERY_COMMANDS", {"/ls", "/find", "/locate", "/dir", "/tree"}},
      {"USER_DISCOVERY_RARE_UTILS", {"/w", "/users", "/last", "/logname"}},
      {"WEB_SERVERS", {"/httpd", "/httpd-foreground", "/http-nio", "/lighttpd", "/nginx", "/apache2", "/node", "/caddy"}},
      {"FILESYSTEM_UTILS", {"shred", "mkfs", "mk2efs", "mkinitcpio", "mkntfs", "mkreiserfs"}},
      {"NETWORK_SNIFFING_UTILS", {"tcpdump", "tshark", "wireshark", "dhcpdump", "dsniff", "ngrep"}},
      {"GLOBAL_AUDITD_PATHS", {"audispd.con", "auditd.conf", "libaudit.conf"}},
      {"COMPRESSION_UTILS", {"gunzip", "gzip", "/tar", "unzip", "/zip"}},
      {"FILE_VIEW_UTILS", {"/cat", "/grep", "/head", "/tail", "/more", "/less"}},
      {"GLOBAL_SYSLOG_PATHS", {"syslog.conf", "rsyslog.conf", "syslog-ng.conf"}},
      {"GLOBAL_PACKAGE_MANAGERS",
       {"bin/dpkg", "bin/dpkg-deb", "bin/apt", "bin/apt-get", "bin/yum", "bin/dnf", "bin/pacman"}},
  }));
  return *table;
}

}  // namespace zoral::plugins::lin::mappings
