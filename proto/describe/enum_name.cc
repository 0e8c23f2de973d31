#include "proto/describe/enum_name.h"

namespace eventmodel {

using google::protobuf::EnumDescriptor;
using google::protobuf::EnumValueDescriptor;

std::string EnumName(const EnumDescriptor* type, int number) {
  if (const EnumValueDescriptor* v = type->FindValueByNumber(number)) return v->name();
  return std::to_string(number);
}

std::string ValueNameHuman(const EnumDescriptor* type, const int* number) {
  if (number == nullptr) return "NULL";
  if (const EnumValueDescriptor* v = type->FindValueByNumber(*number)) return v->name();
  return "BAD_VALUE";
}

void AssignValueNameHuman(const EnumDescriptor* type, int& number, std::string_view text) {
  if (const EnumValueDescriptor* v = type->FindValueByName(std::string(text))) number = v->number();
}

namespace {

template <class E>
std::string Human(const E* value) {
  if (value == nullptr) return ValueNameHuman(google::protobuf::GetEnumDescriptor<E>(), nullptr);
  const int number = static_cast<int>(*value);
  return ValueNameHuman(google::protobuf::GetEnumDescriptor<E>(), &number);
}

template <class E>
void Assign(E& value, std::string_view text) {
  int number = static_cast<int>(value);
  AssignValueNameHuman(google::protobuf::GetEnumDescriptor<E>(), number, text);
  value = static_cast<E>(number);
}

}  // namespace

std::string GetHuman(const qor::xdr::endpoint::linux::EventType* value) { return Human(value); }
std::string GetHuman(const qor::xdr::endpoint::windows::EventType* value) { return Human(value); }
std::string GetHuman(const qor::xdr::endpoint::macos::EventType* value) { return Human(value); }
void AssignHuman(qor::xdr::endpoint::linux::EventType& value, std::string_view text) {
  Assign(value, text);
}
void AssignHuman(qor::xdr::endpoint::windows::EventType& value, std::string_view text) {
  Assign(value, text);
}
void AssignHuman(qor::xdr::endpoint::macos::EventType& value, std::string_view text) {
  Assign(value, text);
}

}  // namespace eventmodel
