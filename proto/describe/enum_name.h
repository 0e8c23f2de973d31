// enum_name.h — the text of an enum value: its declared name, or its number in
// decimal when the enum declares no such value (the generated name tables give
// the empty text there). Also the human names of the platform event-type enums.
#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/generated_enum_reflection.h>

#include <string>
#include <string_view>

#include "qor/xdr/endpoint/linux/linux.pb.h"
#include "qor/xdr/endpoint/macos/macos.pb.h"
#include "qor/xdr/endpoint/windows/windows.pb.h"

namespace eventmodel {

std::string EnumName(const google::protobuf::EnumDescriptor* type, int number);

template <class E>
std::string EnumName(E value) {
  return EnumName(google::protobuf::GetEnumDescriptor<E>(), static_cast<int>(value));
}

// Human names of an enum whose human names are its value names: "NULL" for an
// absent value, the value name, or "BAD_VALUE" for a number it does not declare.
std::string ValueNameHuman(const google::protobuf::EnumDescriptor* type, const int* number);
// Sets `number` to the value whose name is exactly `text`; any other text
// ("NULL", "BAD_VALUE", another case, blanks, digits) leaves it unchanged.
void AssignValueNameHuman(const google::protobuf::EnumDescriptor* type, int& number,
                          std::string_view text);

std::string GetHuman(const qor::xdr::endpoint::linux::EventType* value);
std::string GetHuman(const qor::xdr::endpoint::windows::EventType* value);
std::string GetHuman(const qor::xdr::endpoint::macos::EventType* value);
void AssignHuman(qor::xdr::endpoint::linux::EventType& value, std::string_view text);
void AssignHuman(qor::xdr::endpoint::windows::EventType& value, std::string_view text);
void AssignHuman(qor::xdr::endpoint::macos::EventType& value, std::string_view text);

}  // namespace eventmodel
