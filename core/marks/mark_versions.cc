#include "core/marks/mark_versions.h"

#include "core/serde/versioned_impl.h"

namespace zoral::marks {

MarkV2 MarkFamily::upgrade(MarkV1&& v) {
  MarkV2 o;
  o.description = std::move(v.description);
  o.event = std::move(v.event);
  o.process = std::move(v.process);
  o.event_ids = std::move(v.event_ids);
  o.severity = v.severity;
  o.category = std::move(v.category);
  o.reason = std::move(v.reason);
  o.iocs = std::move(v.iocs);
  o.new_ = v.new_;
  o.host_timestamp = v.host_timestamp;
  o.timestamp = v.timestamp;
  o.info = std::move(v.info);
  return o;
}

namespace {
template <class To, class From>
To carry_v2to4(From&& v) {
  To o;
  o.description = std::move(v.description);
  o.event = std::move(v.event);
  o.process = std::move(v.process);
  o.event_ids = std::move(v.event_ids);
  o.severity = v.severity;
  o.category = std::move(v.category);
  o.families = std::move(v.families);
  o.mitre = std::move(v.mitre);
  o.reason = std::move(v.reason);
  o.iocs = std::move(v.iocs);
  o.new_ = v.new_;
  o.host_timestamp = v.host_timestamp;
  o.timestamp = v.timestamp;
  o.info = std::move(v.info);
  o.active_until = v.active_until;
  return o;
}

template <class To, class From>
To carry_v5to9(From&& v) {
  To o;
  o.description = std::move(v.description);
  o.event = std::move(v.event);
  o.external_event = std::move(v.external_event);
  o.process = std::move(v.process);
  o.event_ids = std::move(v.event_ids);
  o.severity = v.severity;
  o.category = std::move(v.category);
  o.families = std::move(v.families);
  o.ti_malware_id = std::move(v.ti_malware_id);
  o.reason = std::move(v.reason);
  o.iocs = std::move(v.iocs);
  o.new_ = v.new_;
  o.host_timestamp = v.host_timestamp;
  o.timestamp = v.timestamp;
  o.info = std::move(v.info);
  o.group_id = v.group_id;
  o.active_until = v.active_until;
  o.is_interesting = v.is_interesting;
  o.is_reported = v.is_reported;
  o.is_tested = v.is_tested;
  o.recommendation_headers = std::move(v.recommendation_headers);
  return o;
}
}  // namespace

MarkV3 MarkFamily::upgrade(MarkV2&& v) {
  MarkV3 o = carry_v2to4<MarkV3>(std::move(v));
  o.families.reset();
  o.mitre.reset();
  return o;
}

MarkV4 MarkFamily::upgrade(MarkV3&& v) {
  MarkV4 o = carry_v2to4<MarkV4>(std::move(v));
  o.mitre.reset();
  return o;
}

MarkV5 MarkFamily::upgrade(MarkV4&& v) {
  MarkV5 o;
  o.description = std::move(v.description);
  o.event = std::move(v.event);
  o.process = std::move(v.process);
  o.event_ids = std::move(v.event_ids);
  o.severity = v.severity;
  o.category = std::move(v.category);
  o.families = std::move(v.families);
  o.reason = std::move(v.reason);
  o.iocs = std::move(v.iocs);
  o.new_ = v.new_;
  o.host_timestamp = v.host_timestamp;
  o.timestamp = v.timestamp;
  o.info = std::move(v.info);
  o.active_until = v.active_until;
  // the old one-text mitre is not carried over
  return o;
}

MarkV6 MarkFamily::upgrade(MarkV5&& v) {
  std::optional<std::string> mitre = std::move(v.mitre);
  v.mitre.reset();
  MarkV6 o;
  o.description = std::move(v.description);
  o.event = std::move(v.event);
  o.process = std::move(v.process);
  o.event_ids = std::move(v.event_ids);
  o.severity = v.severity;
  o.category = std::move(v.category);
  o.families = std::move(v.families);
  o.reason = std::move(v.reason);
  o.iocs = std::move(v.iocs);
  o.new_ = v.new_;
  o.host_timestamp = v.host_timestamp;
  o.timestamp = v.timestamp;
  o.info = std::move(v.info);
  o.active_until = v.active_until;
  o.is_interesting = v.is_interesting;
  o.is_reported = v.is_reported;
  if (mitre) {
    std::string_view rest = *mitre;
    for (;;) {
      std::size_t comma = rest.find(',');
      o.mitre.emplace_back(rest.substr(0, comma));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return o;  // ti_malware_id is not carried over
}

MarkV7 MarkFamily::upgrade(MarkV6&& v) {
  MarkV7 o = carry_v5to9<MarkV7>(std::move(v));
  o.mitre = std::move(v.mitre);
  o.group_id.reset();
  return o;
}

MarkV8 MarkFamily::upgrade(MarkV7&& v) {
  MarkV8 o = carry_v5to9<MarkV8>(std::move(v));
  o.mitre = std::move(v.mitre);
  o.external_event.reset();
  o.is_tested = false;
  o.group_id.reset();
  return o;
}

MarkV9 MarkFamily::upgrade(MarkV8&& v) {
  MarkV9 o = carry_v5to9<MarkV9>(std::move(v));
  o.mitre = std::move(v.mitre);
  o.recommendation_headers.reset();
  o.group_id.reset();
  o.is_tested = false;
  return o;
}

MarkFields MarkFamily::upgrade(MarkV9&& v) {
  MarkFields o;
  o.description = std::move(v.description);
  o.event = std::move(v.event);
  o.external_event = std::move(v.external_event);
  if (v.process) o.process = windows_process(std::move(*v.process));
  o.event_ids = std::move(v.event_ids);
  o.severity = v.severity;
  o.category = std::move(v.category);
  o.families = std::move(v.families);
  o.ti_malware_id = std::move(v.ti_malware_id);
  o.mitre = std::move(v.mitre);
  o.reason = std::move(v.reason);
  o.iocs = std::move(v.iocs);
  o.new_flag.set(v.new_);
  o.host_timestamp = v.host_timestamp;
  o.timestamp = v.timestamp;
  o.info = std::move(v.info);
  o.active_until.set(v.active_until);
  o.is_interesting.set(v.is_interesting);
  o.is_reported.set(v.is_reported);
  o.is_tested = v.is_tested;
  o.recommendation_headers = std::move(v.recommendation_headers);
  return o;  // the stored group_id is not carried over
}

}  // namespace zoral::marks

namespace zoral::serde {
template struct Codec<marks::MarkV1>;
template struct Codec<marks::MarkV2>;
template struct Codec<marks::MarkV3>;
template struct Codec<marks::MarkV4>;
template struct Codec<marks::MarkV5>;
template struct Codec<marks::MarkV6>;
template struct Codec<marks::MarkV7>;
template struct Codec<marks::MarkV8>;
template struct Codec<marks::MarkV9>;
template struct Codec<marks::VersionedMark>;
}  // namespace zoral::serde
