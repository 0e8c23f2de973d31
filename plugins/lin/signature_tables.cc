#include "plugins/lin/signature_tables.h"

#include <string>

namespace zoral::plugins::lin::signature {
namespace {

// RE2's own "\w" is ASCII only; this class is the Unicode word character (letters, marks,
// decimal and letter numbers, connector punctuation, the two joiners).
constexpr std::string_view kUnicodeWord = R"([\p{L}\p{M}\p{Nd}\p{Nl}\p{Pc}\x{200C}\x{200D}])";

std::string build_pattern() {
  std::string names;
  for (std::string_view name : {"yum", "rpm", "dpkg", "apt", "pacman", "dnf"}) {
    if (!names.empty()) names += '|';
    names += name;
  }
  return "^/?(" + std::string(kUnicodeWord) + "+/)*(" + names + ")";
}

}  // namespace

const re2::RE2& PACKAGE_MANAGERS() {
  static const re2::RE2* pattern = [] {
    re2::RE2::Options options;  // UTF-8 text
    options.set_never_capture(true);
    return new re2::RE2(build_pattern(), options);
  }();
  return *pattern;
}

const HelpersLookup& SIGMA_HELPERS_LOOKUP_LIN() {
  static const HelpersLookup* lookup = [] {
    auto* out = new HelpersLookup();
    const HelperParams params{{"ctx", "LinuxHostContext"}, {"event", "Event"}, {"reason", "TriggerReason"}};
    for (std::string_view helper :
         {"package_manager_filter", "filter_mount_ns", "filter_pid_ns", "filter_net_ns", "filter_user_ns",
          "filter_pid_1", "filter_proc_uid_0", "filter_apt_user_header", "filter_apt_user_exec_payload"}) {
      out->first.insert_or_assign(helper, params);
    }
    return out;
  }();
  return *lookup;
}

}  // namespace zoral::plugins::lin::signature
