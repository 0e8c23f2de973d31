// umh_memory.h — the four user-mode-hook memory events (allocate, write,
// protect, map a view) in their two stored versions: version 1 holds the
// address as a number, the current one as text.
#pragma once

#include "core/events/payloads.h"

namespace zoral::types::events {

// Allocate, protect and map-view share one layout under three names.
template <class Name, class Address>
struct UmhMemoryRecord {
  std::string event_id;
  std::uint64_t target_process_id = 0;
  std::string target_process_unique_id;
  Address address{};
  std::uint64_t length = 0;
  std::uint64_t protection = 0;
  std::int32_t status = 0;
  static constexpr auto address_field() {
    auto f = sz::field(&UmhMemoryRecord::address, "address");
    if constexpr (std::is_same_v<Address, std::string>) return f.omit_if_empty();
    else return f;
  }
  static constexpr auto serde = sz::record<UmhMemoryRecord>(Name::kName, "zoral::types::events",
      sz::field(&UmhMemoryRecord::event_id, "event_id").omit_if_empty(),
      sz::field(&UmhMemoryRecord::target_process_id, "target_process_id"),
      sz::field(&UmhMemoryRecord::target_process_unique_id, "target_process_unique_id").omit_if_empty(),
      address_field(), sz::field(&UmhMemoryRecord::length, "length"),
      sz::field(&UmhMemoryRecord::protection, "protection"), sz::field(&UmhMemoryRecord::status, "status"))
      .defaulted();
};

template <class Name, class Address>
struct UmhWriteRecord {
  std::string event_id;
  std::uint64_t target_process_id = 0;
  std::string target_process_unique_id;
  Address address{};
  std::uint64_t length = 0;
  std::uint64_t bytes_written = 0;
  bool bytes_written_valid = false;
  std::int32_t status = 0;
  static constexpr auto address_field() {
    auto f = sz::field(&UmhWriteRecord::address, "address");
    if constexpr (std::is_same_v<Address, std::string>) return f.omit_if_empty();
    else return f;
  }
  static constexpr auto serde = sz::record<UmhWriteRecord>(Name::kName, "zoral::types::events",
      sz::field(&UmhWriteRecord::event_id, "event_id").omit_if_empty(),
      sz::field(&UmhWriteRecord::target_process_id, "target_process_id"),
      sz::field(&UmhWriteRecord::target_process_unique_id, "target_process_unique_id").omit_if_empty(),
      address_field(), sz::field(&UmhWriteRecord::length, "length"),
      sz::field(&UmhWriteRecord::bytes_written, "bytes_written"),
      sz::field(&UmhWriteRecord::bytes_written_valid, "bytes_written_valid"),
      sz::field(&UmhWriteRecord::status, "status"))
      .defaulted();
};

#define ZORAL_NAME(T) struct T##Name { static constexpr std::string_view kName = #T; };
ZORAL_NAME(UmhAllocateVirtualMemory) ZORAL_NAME(UmhAllocateVirtualMemoryV1)
ZORAL_NAME(UmhProtectVirtualMemory) ZORAL_NAME(UmhProtectVirtualMemoryV1)
ZORAL_NAME(UmhMapViewOfSection) ZORAL_NAME(UmhMapViewOfSectionV1)
ZORAL_NAME(UmhWriteVirtualMemory) ZORAL_NAME(UmhWriteVirtualMemoryV1)
#undef ZORAL_NAME

using UmhAllocateVirtualMemory = UmhMemoryRecord<UmhAllocateVirtualMemoryName, std::string>;
using UmhAllocateVirtualMemoryV1 = UmhMemoryRecord<UmhAllocateVirtualMemoryV1Name, std::uint64_t>;
using UmhProtectVirtualMemory = UmhMemoryRecord<UmhProtectVirtualMemoryName, std::string>;
using UmhProtectVirtualMemoryV1 = UmhMemoryRecord<UmhProtectVirtualMemoryV1Name, std::uint64_t>;
using UmhMapViewOfSection = UmhMemoryRecord<UmhMapViewOfSectionName, std::string>;
using UmhMapViewOfSectionV1 = UmhMemoryRecord<UmhMapViewOfSectionV1Name, std::uint64_t>;
using UmhWriteVirtualMemory = UmhWriteRecord<UmhWriteVirtualMemoryName, std::string>;
using UmhWriteVirtualMemoryV1 = UmhWriteRecord<UmhWriteVirtualMemoryV1Name, std::uint64_t>;

// Version 1 to current: every field carried, the address as decimal text.
template <class Current, class Old, std::string_view const& Name>
struct UmhFamily {
  using Layouts = std::tuple<Old, Current>;
  static constexpr sz::VersionScheme kScheme = sz::VersionScheme::KeyedLookup;
  static constexpr std::string_view kName = Name;
  static Current upgrade(Old&& v) {
    Current c;
    c.event_id = std::move(v.event_id);
    c.target_process_id = v.target_process_id;
    c.target_process_unique_id = std::move(v.target_process_unique_id);
    c.address = std::to_string(v.address);
    c.length = v.length;
    if constexpr (requires { c.protection; }) c.protection = v.protection;
    if constexpr (requires { c.bytes_written; }) {
      c.bytes_written = v.bytes_written;
      c.bytes_written_valid = v.bytes_written_valid;
    }
    c.status = v.status;
    return c;
  }
};

inline constexpr std::string_view kUmhAllocateEnum = "UmhAllocateVirtualMemoryEnum";
inline constexpr std::string_view kUmhWriteEnum = "UmhWriteVirtualMemoryEnum";
inline constexpr std::string_view kUmhProtectEnum = "UmhProtectVirtualMemoryEnum";
inline constexpr std::string_view kUmhMapViewEnum = "UmhMapViewOfSectionEnum";

using UmhAllocateVirtualMemoryEnum =
    sz::Versioned<UmhFamily<UmhAllocateVirtualMemory, UmhAllocateVirtualMemoryV1, kUmhAllocateEnum>>;
using UmhWriteVirtualMemoryEnum = sz::Versioned<UmhFamily<UmhWriteVirtualMemory, UmhWriteVirtualMemoryV1, kUmhWriteEnum>>;
using UmhProtectVirtualMemoryEnum =
    sz::Versioned<UmhFamily<UmhProtectVirtualMemory, UmhProtectVirtualMemoryV1, kUmhProtectEnum>>;
using UmhMapViewOfSectionEnum = sz::Versioned<UmhFamily<UmhMapViewOfSection, UmhMapViewOfSectionV1, kUmhMapViewEnum>>;

template <> struct KindPayload<44> { using type = UmhAllocateVirtualMemoryEnum; };
template <> struct KindPayload<45> { using type = UmhWriteVirtualMemoryEnum; };
template <> struct KindPayload<46> { using type = UmhProtectVirtualMemoryEnum; };
template <> struct KindPayload<47> { using type = UmhMapViewOfSectionEnum; };

}  // namespace zoral::types::events

// Compiled once, in umh_memory.cc.
namespace zoral::serde {
extern template struct Codec<types::events::UmhAllocateVirtualMemory>;
extern template struct Codec<types::events::UmhAllocateVirtualMemoryV1>;
extern template struct Codec<types::events::UmhProtectVirtualMemory>;
extern template struct Codec<types::events::UmhProtectVirtualMemoryV1>;
extern template struct Codec<types::events::UmhMapViewOfSection>;
extern template struct Codec<types::events::UmhMapViewOfSectionV1>;
extern template struct Codec<types::events::UmhWriteVirtualMemory>;
extern template struct Codec<types::events::UmhWriteVirtualMemoryV1>;
extern template struct Codec<types::events::UmhAllocateVirtualMemoryEnum>;
extern template struct Codec<types::events::UmhWriteVirtualMemoryEnum>;
extern template struct Codec<types::events::UmhProtectVirtualMemoryEnum>;
extern template struct Codec<types::events::UmhMapViewOfSectionEnum>;
}  // namespace zoral::serde
