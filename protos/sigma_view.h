// sigma_view.h — the Sigma type view and lens of every planned message, from the plans:
// field tables numbered in record order (plain fields in declaration order, then each
// oneof), oneofs as enum-like types whose members are numbered in declaration order, and a
// lens that follows a path of those ordinals through a live message without allocating.
#pragma once

#include <google/protobuf/message.h>

#include "meta-lang/reflect/sigma_type.h"

namespace zoral::protos {

// Whether the message type has a view and lens (the DNS records and the schema-free
// well-known types do not).
bool has_sigma_view(const google::protobuf::Descriptor* descriptor);

sigma::SigmaTypeDecl export_type(const google::protobuf::Descriptor* descriptor);
sigma::SigmaFields export_fields(const google::protobuf::Descriptor* descriptor);
void extend_schema(const google::protobuf::Descriptor* descriptor, sigma::SigmaSchema& schema);

sigma::SigmaTypeDecl export_type(const google::protobuf::OneofDescriptor* oneof);
sigma::SigmaFields export_fields(const google::protobuf::OneofDescriptor* oneof);
void extend_schema(const google::protobuf::OneofDescriptor* oneof, sigma::SigmaSchema& schema);

// Reads one value by a path of record ordinals; Missing for every path that does not end
// on a text, bool or integer. A String result borrows the message's own text.
sigma::RuntimeValue runtime_value_by_offsets(const google::protobuf::Message& message, sigma::OffsetPath path);

// The view and lens of a generated message type, in the shape the rule compiler expects.
template <class M>
struct MessageSigma {
  static sigma::SigmaTypeDecl export_type() { return protos::export_type(M::descriptor()); }
  static sigma::SigmaFields export_fields() { return protos::export_fields(M::descriptor()); }
  static void extend_schema(sigma::SigmaSchema& schema) { protos::extend_schema(M::descriptor(), schema); }
  static sigma::RuntimeValue runtime_value_by_offsets(const M& message, sigma::OffsetPath path) {
    return protos::runtime_value_by_offsets(message, path);
  }
};

}  // namespace zoral::protos
