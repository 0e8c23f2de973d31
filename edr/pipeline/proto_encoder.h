// proto_encoder.h — a disk-queue encoder for protocol-buffer messages: an item
// file is exactly the message's binary encoding.
#pragma once

#include <string>
#include <string_view>

#include "edr/pipeline/disk_queue.h"

namespace travik {

template <typename Message>
class ProtoEncoder final : public Encoder<Message> {
 public:
  Result<Message> Decode(std::string_view bytes) const override {
    Message m;
    if (!m.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
      return Error("unable to decode " + m.GetTypeName());
    }
    return m;
  }
  Result<std::string> Encode(const Message& item) const override {
    std::string out;
    if (!item.SerializeToString(&out)) return Error("unable to encode " + item.GetTypeName());
    return out;
  }
};

}  // namespace travik
