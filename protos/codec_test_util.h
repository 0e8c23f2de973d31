// codec_test_util.h — small helpers shared by the codec tests: hex text, messages by name.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/text_format.h>

#include "protos/message_plan.h"
#include "protos/wire_reader.h"

namespace zoral::protos::testing {

inline std::string unhex(std::string_view text) {
  std::string out;
  int high = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else continue;  // blanks group the bytes
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

inline std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// A new, empty message of a type of the engine's schema.
inline std::unique_ptr<google::protobuf::Message> make(std::string_view full_name) {
  // Planning links every schema file in, so the pool knows every type.
  (void)plan_for(nullptr);
  const auto* d = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(std::string(full_name));
  if (d == nullptr) return nullptr;
  return std::unique_ptr<google::protobuf::Message>(
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(d)->New());
}

inline std::unique_ptr<google::protobuf::Message> from_text(std::string_view full_name, std::string_view text) {
  auto m = make(full_name);
  google::protobuf::LogSilencer quiet;  // deprecated-field warnings are noise here
  if (m && !google::protobuf::TextFormat::ParseFromString(std::string(text), m.get())) return nullptr;
  return m;
}

// A length-delimited field: key of `number`, the body's length, the body.
inline std::string nest(uint32_t number, std::string_view body) {
  uint8_t head[15];
  uint8_t* p = write_key(number, WireType::LengthDelimited, head);
  p = write_varint(body.size(), p);
  return std::string(reinterpret_cast<char*>(head), static_cast<size_t>(p - head)) + std::string(body);
}

}  // namespace zoral::protos::testing
