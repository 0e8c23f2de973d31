#include "protos/type_registry.h"

#include <deque>
#include <unordered_map>

#include "protos/engine_profile.h"
#include "protos/message_codec.h"

namespace zoral::protos {
namespace {

namespace pb = google::protobuf;

std::atomic<DecoderEntry*> g_head{nullptr};

// The engine's own entries, built once and pushed onto the list before any lookup.
struct EngineEntries {
  std::deque<DecoderEntry> entries;
  std::unordered_map<const pb::Descriptor*, const DecoderEntry*> by_descriptor;

  EngineEntries() {
    for (const pb::Descriptor* d : planned_descriptors()) {
      if (!is_registered_message(d)) continue;
      DecoderEntry& e = entries.emplace_back();
      e.type_url = std::string(kTypeUrlPrefix) + d->full_name();
      e.message_name = d->name();
      e.package_name = d->file()->package();
      e.plan = plan_for(d);
      by_descriptor[d] = &e;
      register_decoder(&e);
    }
  }
};

const EngineEntries& engine_entries() {
  static const EngineEntries entries;
  return entries;
}

}  // namespace

WireResult<std::unique_ptr<MessageSerde>> DecoderEntry::decode(std::string_view bytes) const {
  std::unique_ptr<pb::Message> message(plan->prototype->New());
  if (auto s = merge_from_bytes(*message, bytes); !s) return std::move(s).take();
  return std::make_unique<MessageSerde>(*this, std::move(message));
}

WireResult<std::unique_ptr<MessageSerde>> MessageSerde::decode_message(std::string bytes) const {
  return entry_->decode(bytes);
}

EncodeResult MessageSerde::encode_message() const {
  std::string out;
  const uint64_t required = encoded_len();
  if (required > 0) out.reserve(static_cast<size_t>(required));
  // The largest byte list is 2^63 - 1 bytes; a fresh list always has room.
  const uint64_t room = static_cast<uint64_t>(INT64_MAX) - out.size();
  if (room < required) return WireEncodeError{required, room};
  encode_raw(*message_, out);
  return out;
}

uint64_t MessageSerde::encoded_len() const { return protos::encoded_len(*message_); }

void register_decoder(DecoderEntry* entry) {
  DecoderEntry* head = g_head.load(std::memory_order_acquire);
  do {
    entry->next = head;
  } while (!g_head.compare_exchange_weak(head, entry, std::memory_order_release, std::memory_order_acquire));
}

const DecoderEntry* decoder_registry_head() {
  engine_entries();
  return g_head.load(std::memory_order_acquire);
}

const DecoderEntry* find_decoder(std::string_view type_url) {
  for (const DecoderEntry* e = decoder_registry_head(); e != nullptr; e = e->next) {
    if (e->type_url.size() == type_url.size() && e->type_url == type_url) return e;
  }
  return nullptr;
}

const DecoderEntry* entry_for(const pb::Descriptor* descriptor) {
  const auto& map = engine_entries().by_descriptor;
  auto it = map.find(descriptor);
  return it == map.end() ? nullptr : it->second;
}

std::unique_ptr<MessageSerde> box_message(const pb::Message& message) {
  const DecoderEntry* entry = entry_for(message.GetDescriptor());
  if (entry == nullptr) return nullptr;
  std::unique_ptr<pb::Message> copy(message.New());
  copy->CopyFrom(message);
  return std::make_unique<MessageSerde>(*entry, std::move(copy));
}

UnpackResult try_unpack(pb::Any any) {
  const std::string& url = any.type_url();
  const DecoderEntry* entry = find_decoder(url);
  if (entry == nullptr) {
    return UnpackError{"Failed to deserialize " + url +
                       ". Make sure the message registrations were generated and linked into the program."};
  }
  auto decoded = entry->decode(any.value());
  if (!decoded) {
    return UnpackError{"Failed to deserialize " + url +
                       ". Make sure the type implements the protocol-buffer message interface. Error reported: " +
                       decoded.error().text()};
  }
  return std::move(decoded).value();
}

pb::Any pack(const MessageSerde& message) {
  pb::Any any;
  any.set_type_url(std::string(message.type_url()));
  auto bytes = message.encode_message();
  if (auto* b = std::get_if<std::string>(&bytes)) any.set_value(std::move(*b));
  return any;
}

}  // namespace zoral::protos
