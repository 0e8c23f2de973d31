#include "proto/filter/test_messages.h"

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/util/json_util.h>

#include <fstream>
#include <stdexcept>

namespace filter::testing {
namespace {

struct Schema {
  google::protobuf::DescriptorPool pool;
  google::protobuf::DynamicMessageFactory factory{&pool};

  Schema() {
    std::ifstream in(FILTER_TEST_DESCRIPTORS, std::ios::binary);
    google::protobuf::FileDescriptorSet set;
    if (!set.ParseFromIstream(&in)) throw std::runtime_error("cannot read " FILTER_TEST_DESCRIPTORS);
    for (const auto& file : set.file()) {
      if (pool.BuildFile(file) == nullptr) throw std::runtime_error("test schema does not build: " + file.name());
    }
  }
};
Schema& TheSchema() {
  static Schema* s = new Schema();
  return *s;
}

}  // namespace

const google::protobuf::Descriptor* Type(std::string_view full_name) {
  return TheSchema().pool.FindMessageTypeByName(std::string(full_name));
}

std::unique_ptr<google::protobuf::Message> FromJson(std::string_view full_name, std::string_view json) {
  const auto* type = Type(full_name);
  if (type == nullptr) throw std::runtime_error("no test type " + std::string(full_name));
  std::unique_ptr<google::protobuf::Message> m(TheSchema().factory.GetPrototype(type)->New());
  auto status = google::protobuf::util::JsonStringToMessage(std::string(json), m.get());
  if (!status.ok()) throw std::runtime_error("bad test JSON: " + status.ToString());
  return m;
}

}  // namespace filter::testing
