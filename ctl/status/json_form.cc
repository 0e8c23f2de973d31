#include "ctl/status/json_form.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace travik::ctl {
namespace {

namespace pb = google::protobuf;

// Writes JSON text with four spaces per level; each container knows whether
// it has had a member yet.
class Writer {
 public:
  void Open(char bracket) {
    out_ += bracket;
    first_.push_back(true);
  }
  void Close(char bracket) {
    const bool empty = first_.back();
    first_.pop_back();
    if (!empty) NewLine();
    out_ += bracket;
  }
  void Key(std::string_view key) {
    Next();
    String(key);
    out_ += ": ";
  }
  void Element() { Next(); }
  void Null() { out_ += "null"; }
  void Bool(bool v) { out_ += v ? "true" : "false"; }
  template <typename Int>
  void Integer(Int v) {
    out_ += std::to_string(v);
  }
  Result<void> Float(double v) {
    if (!std::isfinite(v)) return Error(fmt::format("json: unsupported value: {}", v));
    char buf[64];
    const double a = std::fabs(v);
    const bool exp = a != 0 && (a < 1e-6 || a >= 1e21);
    auto r = std::to_chars(buf, buf + sizeof(buf), v, exp ? std::chars_format::scientific : std::chars_format::fixed);
    std::string text(buf, r.ptr);
    // "e-07" reads "e-7".
    const size_t n = text.size();
    if (exp && n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') text.erase(n - 2, 1);
    out_ += text;
    return Ok();
  }
  void String(std::string_view s) {
    out_ += '"';
    for (size_t i = 0; i < s.size();) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c >= 0x80) {
        const size_t len = Utf8Length(s.substr(i));
        if (len == 0) {
          out_ += "\\ufffd";
          ++i;
          continue;
        }
        const std::string_view seq = s.substr(i, len);
        if (seq == "\xe2\x80\xa8" || seq == "\xe2\x80\xa9") {
          out_ += seq == "\xe2\x80\xa8" ? "\\u2028" : "\\u2029";
        } else {
          out_ += seq;
        }
        i += len;
        continue;
      }
      switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '\n': out_ += "\\n"; break;
        case '\r': out_ += "\\r"; break;
        case '\t': out_ += "\\t"; break;
        default:
          if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            out_ += fmt::format("\\u{:04x}", c);
          } else {
            out_ += static_cast<char>(c);
          }
      }
      ++i;
    }
    out_ += '"';
  }
  std::string Take() { return std::move(out_); }

 private:
  // The length of the valid UTF-8 sequence at the front, 0 when invalid.
  static size_t Utf8Length(std::string_view s) {
    const auto c = static_cast<unsigned char>(s[0]);
    size_t len = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c <= 0xdf ? 2 : 0;
    if (len == 0 || s.size() < len) return 0;
    for (size_t i = 1; i < len; ++i) {
      if ((static_cast<unsigned char>(s[i]) & 0xc0) != 0x80) return 0;
    }
    const auto c1 = static_cast<unsigned char>(s[1]);
    if ((c == 0xe0 && c1 < 0xa0) || (c == 0xed && c1 > 0x9f) || (c == 0xf0 && c1 < 0x90) || (c == 0xf4 && c1 > 0x8f)) {
      return 0;
    }
    return len;
  }
  void Next() {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
    NewLine();
  }
  void NewLine() {
    out_ += '\n';
    out_.append(first_.size() * 4, ' ');
  }

  std::string out_;
  std::vector<bool> first_;
};

std::string CamelCase(const std::string& snake) {
  std::string out;
  bool upper = true;
  for (char c : snake) {
    if (c == '_') {
      upper = true;
      continue;
    }
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return out;
}

Result<void> WriteMessage(Writer& w, const pb::Message& m);

// One value of a field (an element, for repeated fields).
Result<void> WriteValue(Writer& w, const pb::Message& m, const pb::FieldDescriptor* f, int index) {
  const pb::Reflection* r = m.GetReflection();
  const bool rep = index >= 0;
  using T = pb::FieldDescriptor;
  switch (f->cpp_type()) {
    case T::CPPTYPE_INT32: w.Integer(rep ? r->GetRepeatedInt32(m, f, index) : r->GetInt32(m, f)); break;
    case T::CPPTYPE_INT64: w.Integer(rep ? r->GetRepeatedInt64(m, f, index) : r->GetInt64(m, f)); break;
    case T::CPPTYPE_UINT32: w.Integer(rep ? r->GetRepeatedUInt32(m, f, index) : r->GetUInt32(m, f)); break;
    case T::CPPTYPE_UINT64: w.Integer(rep ? r->GetRepeatedUInt64(m, f, index) : r->GetUInt64(m, f)); break;
    case T::CPPTYPE_DOUBLE: return w.Float(rep ? r->GetRepeatedDouble(m, f, index) : r->GetDouble(m, f));
    case T::CPPTYPE_FLOAT: return w.Float(rep ? r->GetRepeatedFloat(m, f, index) : r->GetFloat(m, f));
    case T::CPPTYPE_BOOL: w.Bool(rep ? r->GetRepeatedBool(m, f, index) : r->GetBool(m, f)); break;
    case T::CPPTYPE_ENUM: w.Integer(rep ? r->GetRepeatedEnumValue(m, f, index) : r->GetEnumValue(m, f)); break;
    case T::CPPTYPE_STRING: w.String(rep ? r->GetRepeatedString(m, f, index) : r->GetString(m, f)); break;
    case T::CPPTYPE_MESSAGE: return WriteMessage(w, rep ? r->GetRepeatedMessage(m, f, index) : r->GetMessage(m, f));
  }
  return Ok();
}

std::string MapKeyText(const pb::Message& entry) {
  const pb::FieldDescriptor* key = entry.GetDescriptor()->map_key();
  const pb::Reflection* r = entry.GetReflection();
  using T = pb::FieldDescriptor;
  switch (key->cpp_type()) {
    case T::CPPTYPE_INT32: return std::to_string(r->GetInt32(entry, key));
    case T::CPPTYPE_INT64: return std::to_string(r->GetInt64(entry, key));
    case T::CPPTYPE_UINT32: return std::to_string(r->GetUInt32(entry, key));
    case T::CPPTYPE_UINT64: return std::to_string(r->GetUInt64(entry, key));
    case T::CPPTYPE_BOOL: return r->GetBool(entry, key) ? "true" : "false";
    default: return r->GetString(entry, key);
  }
}

bool IsZero(const pb::Message& m, const pb::FieldDescriptor* f) {
  const pb::Reflection* r = m.GetReflection();
  if (f->is_repeated()) return r->FieldSize(m, f) == 0;
  // Fields with presence (messages, optional scalars) are written whenever set.
  if (f->has_presence()) return !r->HasField(m, f);
  using T = pb::FieldDescriptor;
  switch (f->cpp_type()) {
    case T::CPPTYPE_INT32: return r->GetInt32(m, f) == 0;
    case T::CPPTYPE_INT64: return r->GetInt64(m, f) == 0;
    case T::CPPTYPE_UINT32: return r->GetUInt32(m, f) == 0;
    case T::CPPTYPE_UINT64: return r->GetUInt64(m, f) == 0;
    case T::CPPTYPE_DOUBLE: return r->GetDouble(m, f) == 0;
    case T::CPPTYPE_FLOAT: return r->GetFloat(m, f) == 0;
    case T::CPPTYPE_BOOL: return !r->GetBool(m, f);
    case T::CPPTYPE_ENUM: return r->GetEnumValue(m, f) == 0;
    case T::CPPTYPE_STRING: return r->GetString(m, f).empty();
    default: return false;
  }
}

Result<void> WriteMessage(Writer& w, const pb::Message& m) {
  const pb::Descriptor* d = m.GetDescriptor();
  const pb::Reflection* r = m.GetReflection();
  std::vector<const pb::FieldDescriptor*> fields;
  for (int i = 0; i < d->field_count(); ++i) fields.push_back(d->field(i));
  std::sort(fields.begin(), fields.end(), [](auto* a, auto* b) { return a->number() < b->number(); });
  w.Open('{');
  const pb::OneofDescriptor* oneof = nullptr;
  for (const pb::FieldDescriptor* f : fields) {
    if (f->real_containing_oneof()) {
      oneof = f->real_containing_oneof();
      continue;
    }
    if (IsZero(m, f)) continue;
    w.Key(f->name());
    if (f->is_map()) {
      std::vector<std::pair<std::string, const pb::Message*>> entries;
      for (int i = 0; i < r->FieldSize(m, f); ++i) {
        const pb::Message& entry = r->GetRepeatedMessage(m, f, i);
        entries.emplace_back(MapKeyText(entry), &entry);
      }
      std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      w.Open('{');
      for (const auto& [key, entry] : entries) {
        w.Key(key);
        if (auto v = WriteValue(w, *entry, entry->GetDescriptor()->map_value(), -1); !v) return v;
      }
      w.Close('}');
    } else if (f->is_repeated()) {
      w.Open('[');
      for (int i = 0; i < r->FieldSize(m, f); ++i) {
        w.Element();
        if (auto v = WriteValue(w, m, f, i); !v) return v;
      }
      w.Close(']');
    } else if (auto v = WriteValue(w, m, f, -1); !v) {
      return v;
    }
  }
  if (oneof) {
    // The one-of group sits last, under its own name, holding its set member.
    w.Key(CamelCase(oneof->name()));
    const pb::FieldDescriptor* set = r->GetOneofFieldDescriptor(m, oneof);
    if (!set) {
      w.Null();
    } else {
      w.Open('{');
      w.Key(CamelCase(set->name()));
      if (auto v = WriteValue(w, m, set, -1); !v) return v;
      w.Close('}');
    }
  }
  w.Close('}');
  return Ok();
}

Result<void> WriteMetrics(Writer& w, const edrMetrics& metrics) {
  w.Open('{');
  w.Key("SystemInfo");
  if (!metrics.SystemInfo) {
    w.Null();
  } else {
    const edrSystemMetrics& s = *metrics.SystemInfo;
    w.Open('{');
    w.Key("CPUUsagePercents");
    if (auto v = w.Float(s.CPUUsagePercents); !v) return v;
    w.Key("MemUsagePercents");
    if (auto v = w.Float(s.MemUsagePercents); !v) return v;
    w.Key("OpenFds");
    w.Integer(s.OpenFds);
    w.Key("MemRSS");
    w.Integer(s.MemRSS);
    w.Key("MemVirt");
    w.Integer(s.MemVirt);
    w.Close('}');
  }
  w.Key("NetInfo");
  if (!metrics.NetInfo) {
    w.Null();
  } else {
    const edrNetMetrics& n = *metrics.NetInfo;
    auto counters = [&w](const edrNetIfaceStats& s) {
      w.Key("BytesSent");
      w.Integer(s.BytesSent);
      w.Key("BytesReceived");
      w.Integer(s.BytesReceived);
    };
    w.Open('{');
    counters(n);
    w.Key("NetDevStats");
    w.Open('{');
    for (const auto& [name, s] : n.NetDevStats) {
      w.Key(name);
      w.Open('{');
      counters(s);
      w.Close('}');
    }
    w.Close('}');
    w.Key("NetFilterQueues");
    if (!n.NetFilterQueues) {
      w.Null();
    } else {
      w.Open('[');
      for (const nfqLayout& q : *n.NetFilterQueues) {
        w.Element();
        w.Open('{');
        for (const auto& [key, value] :
             {std::pair<const char*, const std::string*>{"QueueNum", &q.QueueNum}, {"PeerPortID", &q.PeerPortID},
              {"QueueTotal", &q.QueueTotal}, {"CopyMode", &q.CopyMode}, {"CopyRange", &q.CopyRange},
              {"QueueDropped", &q.QueueDropped}, {"UserDropped", &q.UserDropped}, {"IDSequence", &q.IDSequence}}) {
          w.Key(key);
          w.String(*value);
        }
        w.Close('}');
      }
      w.Close(']');
    }
    w.Close('}');
  }
  w.Close('}');
  return Ok();
}

}  // namespace

Result<std::string> StatusJson(const edrStatus& status) {
  Writer w;
  w.Open('{');
  w.Key("Active");
  w.Bool(status.Active);
  w.Key("Status");
  if (!status.Status) {
    w.Null();
  } else if (auto v = WriteMessage(w, *status.Status); !v) {
    return v.error();
  }
  w.Key("Metrics");
  if (!status.Metrics) {
    w.Null();
  } else if (auto v = WriteMetrics(w, *status.Metrics); !v) {
    return v.error();
  }
  w.Close('}');
  return w.Take();
}

}  // namespace travik::ctl
