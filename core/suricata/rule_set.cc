#include "core/suricata/rule_set.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "core/error/debug_text.h"
#include "core/settings/layers.h"
#include "core/settings/parse.h"
#include "core/settings/record.h"
#include "core/suricata/log.h"
#include "core/suricata/text.h"

namespace zoral::suricata {
namespace {

namespace fs = std::filesystem;

constexpr size_t kReadBuffer = 8192;

void info(std::string message) { log_to(kTarget, log::Level::Info, std::move(message)); }
void error(std::string message) { log_to(kTarget, log::Level::Error, std::move(message)); }

// An optional path as the messages show it: None, or Some("path").
std::string optional_text(const std::optional<std::string>& path) {
  return path ? "Some(" + debug_quote(*path) + ")" : "None";
}

// Calls `on_line` for every line of the file, without its line end; a read error ends the file.
template <class F>
Result<void> read_lines(int fd, F&& on_line) {
  char buffer[kReadBuffer];
  std::string line;
  size_t number = 0;
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error::last_os_error();
    if (n == 0) break;
    std::string_view chunk(buffer, static_cast<size_t>(n));
    for (size_t end; (end = chunk.find('\n')) != std::string_view::npos; chunk.remove_prefix(end + 1)) {
      line.append(chunk.substr(0, end));
      if (line.ends_with('\r')) line.pop_back();
      on_line(line, ++number);
      line.clear();
    }
    line.append(chunk);
  }
  if (!line.empty()) on_line(line, ++number);
  return {};
}

struct Groups {
  SuricataAddressGroups addresses;
  SuricataPortGroups ports;
};

void load_rules_file(const std::string& path, bool pcre_enabled, const Groups& groups, Suricata& set) {
  // Not blocking: a file swapped for a pipe after the listing must not stop the load.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    error("Unable to open suricata rules file: " + IoError::last().to_string());
    return;
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    info("Suricata rules path is not a file: " + path);
    return;
  }
  info("Loading suricata rules: " + path);
  struct Parsed {
    size_t line;
    SuricataResult<SuricataRule> rule;
  };
  std::vector<Parsed> parsed;
  auto read = read_lines(fd, [&](const std::string& text, size_t number) {
    if (!settings::is_valid_utf8(text)) return;
    std::string_view line = trim_white_space(text);
    if (line.empty() || line.starts_with('#')) return;
    parsed.push_back({number, SuricataRule::from_str(line, pcre_enabled, groups.addresses, groups.ports)});
  });
  ::close(fd);
  // The rules read before a failed read still count.
  if (!read) error("Unable to read suricata rules file " + path + ": " + read.error().to_string());
  info("Loaded suricata rules: " + path);

  std::vector<SuricataRule>& net = set.net_rules[path];
  std::vector<SuricataRule>& dns = set.dns_rules[path];
  net.clear();
  dns.clear();
  size_t count = 0;
  for (Parsed& p : parsed) {
    if (!p.rule) {
      log_to(kTarget, log::Level::Error, "Unable to load suricata rule: " + p.rule.error().to_string(),
             {log::field("file", path), log::field("line", p.line)});
      continue;
    }
    ++count;
    const SuricataRule& rule = *p.rule;
    if (auto flag = rule.has_blacklisted_flags()) {
      log_to(kTarget, log::Level::Debug,
             "Suricata rule is not acceptable because consists a BLACKLISTED flag: " + *flag + ", Rule: " + rule.raw);
      continue;
    }
    if (rule.is_acceptable_for_net(true)) net.push_back(rule);
    if (rule.is_acceptable_for_dns(true)) dns.push_back(rule);
  }
  info("Parsed suricata rules count: " + std::to_string(count));
}

// The rules files of the directory, in the order it lists them.
std::optional<std::vector<std::string>> rules_files(const std::string& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    error("Cannot read suricata rules directory: " + IoError{ec.value(), {}}.to_string());
    return std::nullopt;
  }
  std::vector<std::string> out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::string path = it->path().string();
    if (settings::is_valid_utf8(path) && to_lower_text(path).ends_with(".rules")) out.push_back(std::move(path));
  }
  return out;
}

}  // namespace

std::optional<SuricataVars> Suricata::load_vars(const std::string& path, bool at_startup) {
  log::Level level = at_startup ? log::Level::Error : log::Level::Info;
  fs::path p(path);
  std::string dir = p.parent_path().string();
  settings::SourceOutcome source = settings::load_source(dir.empty() ? "." : dir, p.filename().string());
  if (source.status != settings::SourceOutcome::Status::Ok) {
    log_to(kTarget, level, "Cannot parse suricata vars yaml file: " + source.description);
    return std::nullopt;
  }
  info("Loaded Suricata vars yaml: " + path);
  settings::lowercase_keys(source.value);
  auto vars = settings::read_record<SuricataVars>(source.value);
  if (!vars) {
    log_to(kTarget, level, "Cannot parse suricata vars yaml file: " + vars.error().to_string());
    return std::nullopt;
  }
  return std::move(vars).value();
}

Suricata Suricata::from_file(bool enabled, const std::optional<std::string>& rules_path,
                             const std::optional<std::string>& vars_path,
                             const std::optional<std::string>& fallback_vars_path, bool pcre_enabled, bool at_startup) {
  Suricata set;
  set.enabled = enabled;
  if (!enabled) return set;
  if (!rules_path) {
    error("Suricata rules path is not specified. Suricata is not initialized.");
    return set;
  }
  std::optional<SuricataVars> vars;
  if (vars_path) vars = load_vars(*vars_path, at_startup);
  if (!vars) {
    info("Failed to load suricata vars from file " + optional_text(vars_path) +
         ". Try to load fallback suricata vars " + optional_text(fallback_vars_path) + ".");
    if (fallback_vars_path) vars = load_vars(*fallback_vars_path, at_startup);
    if (!vars) {
      error("Failed to load fallback suricata vars from file " + optional_text(fallback_vars_path) +
            ". Suricata is not initialized.");
      return set;
    }
  }
  Groups groups{SuricataAddressGroups::init_from_settings(*vars), SuricataPortGroups::init_from_settings(*vars)};
  std::error_code ec;
  if (!fs::is_directory(*rules_path, ec)) {
    info("Suricata rules path is not a directory: " + optional_text(rules_path) + ". Suricata is not initialized.");
    return set;
  }
  auto files = rules_files(*rules_path);
  if (!files) return set;
  for (const std::string& path : *files) {
    if (!fs::is_regular_file(path, ec)) {
      info("Suricata rules path is not a file: " + path);
      continue;
    }
    load_rules_file(path, pcre_enabled, groups, set);
  }
  return set;
}

}  // namespace zoral::suricata
