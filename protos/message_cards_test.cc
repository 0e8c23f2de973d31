// Every message card as a row of cases for the generic layer: record order, Sigma
// declarations, JSON keys, debug names, lens results and the JSON round trip.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/serde/json.h"
#include "protos/debug_text.h"
#include "protos/json_form.h"
#include "protos/message_plan.h"
#include "protos/sigma_view.h"
#include "qor/xdr/zoral/zoral_service.pb.h"

namespace zoral::protos {
namespace {

namespace pb = google::protobuf;
using L = sigma::RuntimeValue::Kind;
struct L_ {
  static constexpr L Str = L::String, Int = L::Int, Bool = L::Bool, Missing = L::Missing;
};

struct Row {
  size_t ord;
  std::string_view field, sigma_type;
  bool optional;
  L lens;
};
struct Card {
  std::string_view full_name, ns, type_name;
  bool view;
  std::vector<Row> rows;
};

const std::vector<Card>& cards() {
  using L = L_;
  static const std::vector<Card> all = {
#include "protos/message_cards_test_data.inc"
  };
  return all;
}

// Sets every field to a value that is not its default, down to `depth` levels.
void fill(pb::Message& m, int depth) {
  const pb::Reflection* r = m.GetReflection();
  const MessagePlan* plan = plan_for(m.GetDescriptor());
  for (const RecordMember& rm : plan->record_order) {
    const FieldPlan* fp = rm.oneof ? rm.variants.front() : rm.field;
    const pb::FieldDescriptor* f = fp->field;
    switch (fp->kind) {
      case FieldKind::String:
        fp->repeated ? r->AddString(&m, f, "x\"y") : r->SetString(&m, f, "text");
        break;
      case FieldKind::Bytes: fp->repeated ? r->AddString(&m, f, "ab") : r->SetString(&m, f, std::string("\0\x7f\xff", 3)); break;
      case FieldKind::Bool: fp->repeated ? r->AddBool(&m, f, true) : r->SetBool(&m, f, true); break;
      case FieldKind::Enum: fp->repeated ? r->AddEnumValue(&m, f, 2) : r->SetEnumValue(&m, f, 2); break;
      case FieldKind::Int32: {
        // A negative nanosecond count would come back normalised.
        const int32_t v = m.GetDescriptor()->file()->package() == "google.protobuf" ? 7 : -7;
        fp->repeated ? r->AddInt32(&m, f, v) : r->SetInt32(&m, f, v);
        break;
      }
      case FieldKind::UInt32: fp->repeated ? r->AddUInt32(&m, f, 7) : r->SetUInt32(&m, f, 7); break;
      case FieldKind::Int64: fp->repeated ? r->AddInt64(&m, f, 1700000000) : r->SetInt64(&m, f, 1700000000); break;
      case FieldKind::UInt64: fp->repeated ? r->AddUInt64(&m, f, 18446744073709551615ull) : r->SetUInt64(&m, f, 9); break;
      case FieldKind::Message:
        if (depth > 0) fill(fp->repeated ? *r->AddMessage(&m, f) : *r->MutableMessage(&m, f), depth - 1);
        else if (!fp->repeated) r->MutableMessage(&m, f);
        break;
      default: break;
    }
  }
}

const pb::Descriptor* find(std::string_view name) {
  return pb::DescriptorPool::generated_pool()->FindMessageTypeByName(std::string(name));
}

std::string json_key(std::string_view field) {
  return std::string(field.substr(0, 2) == "r#" ? field.substr(2) : field);
}

TEST(MessageCards, CoverEveryEngineMessageOfThePackage) {
  EXPECT_EQ(cards().size(), 81u);
  for (const Card& c : cards()) EXPECT_NE(find(c.full_name), nullptr) << c.full_name;
}

TEST(MessageCards, RecordOrderJsonKeysAndDebugNamesFollowTheCard) {
  for (const Card& c : cards()) {
    const pb::Descriptor* d = find(c.full_name);
    ASSERT_NE(d, nullptr) << c.full_name;
    const MessagePlan* plan = plan_for(d);
    ASSERT_EQ(plan->record_order.size(), c.rows.size()) << c.full_name;
    std::unique_ptr<pb::Message> m(plan->prototype->New());
    auto parsed = serde::parse_json(to_json(*m));
    ASSERT_TRUE(parsed) << c.full_name;
    ASSERT_EQ(parsed->members.size(), c.rows.size()) << c.full_name;
    const std::string debug = debug_text(*m);
    EXPECT_EQ(debug.rfind(std::string(d->name()) + " { ", 0), 0u) << debug;
    size_t at = 0;
    for (const Row& row : c.rows) {
      EXPECT_EQ(plan->record_order[row.ord].name, row.field) << c.full_name;
      EXPECT_EQ(parsed->members[row.ord].key, json_key(row.field)) << c.full_name;
      const size_t found = debug.find(std::string(row.field) + ": ", at);
      EXPECT_NE(found, std::string::npos) << c.full_name << " " << row.field;
      at = found;
    }
  }
}

TEST(MessageCards, SigmaDeclarationsEqualTheCard) {
  for (const Card& c : cards()) {
    const pb::Descriptor* d = find(c.full_name);
    EXPECT_EQ(has_sigma_view(d), c.view) << c.full_name;
    if (!c.view) continue;
    const sigma::SigmaTypeDecl decl = export_type(d);
    EXPECT_EQ(decl.namespace_.value_or(""), c.ns) << c.full_name;
    EXPECT_EQ(decl.type_name, c.type_name);
    EXPECT_FALSE(decl.is_enum);
    const sigma::SigmaFields fields = export_fields(d);
    ASSERT_EQ(fields.size(), c.rows.size()) << c.full_name;
    for (const Row& row : c.rows) {
      auto it = fields.find(sigma::SigmaField{std::string(row.field), 0, false});
      ASSERT_NE(it, fields.end()) << c.full_name << " " << row.field;
      EXPECT_EQ(it->first.offset, row.ord) << c.full_name << " " << row.field;
      EXPECT_EQ(it->first.is_optional, row.optional) << c.full_name << " " << row.field;
      const sigma::SigmaTypeDecl expected =
          row.sigma_type == "list"        ? sigma::list_decl()
          : row.sigma_type == "Timestamp" ? sigma::timestamp_decl()
                                          : sigma::SigmaTypeDecl{std::nullopt, std::string(row.sigma_type), false};
      EXPECT_EQ(it->second.type_name, expected.type_name) << c.full_name << " " << row.field;
      if (row.sigma_type == "list" || row.sigma_type == "Timestamp") {
        EXPECT_EQ(it->second, expected);
      }
    }
  }
}

TEST(MessageCards, LensReadsEachFieldByItsOrdinal) {
  for (const Card& c : cards()) {
    if (!c.view) continue;
    const MessagePlan* plan = plan_for(find(c.full_name));
    std::unique_ptr<pb::Message> full(plan->prototype->New());
    fill(*full, 3);
    std::unique_ptr<pb::Message> empty(plan->prototype->New());
    for (const Row& row : c.rows) {
      const size_t path[] = {row.ord};
      EXPECT_EQ(runtime_value_by_offsets(*full, path).kind(), row.lens) << c.full_name << " " << row.field;
      // An absent optional leaf reads as Missing; a plain one as its default.
      const L on_default = row.optional ? L::Missing : row.lens;
      EXPECT_EQ(runtime_value_by_offsets(*empty, path).kind(), on_default) << c.full_name << " " << row.field;
      const size_t past[] = {row.ord, 0, 0, 0, 0};
      if (row.lens != L::Missing) {
        EXPECT_TRUE(runtime_value_by_offsets(*full, std::span(past, 2)).is_missing());
      }
    }
    const size_t beyond[] = {c.rows.size()};
    EXPECT_TRUE(runtime_value_by_offsets(*full, beyond).is_missing()) << c.full_name;
    EXPECT_TRUE(runtime_value_by_offsets(*full, {}).is_missing()) << c.full_name;
  }
}

TEST(MessageCards, JsonReadsBackWhatItWrote) {
  for (const Card& c : cards()) {
    const MessagePlan* plan = plan_for(find(c.full_name));
    for (int depth : {0, 3}) {
      std::unique_ptr<pb::Message> m(plan->prototype->New());
      if (depth) fill(*m, depth);
      const std::string text = to_json(*m);
      std::unique_ptr<pb::Message> back(plan->prototype->New());
      auto r = read_json_text(text, *back);
      ASSERT_TRUE(r) << c.full_name << ": " << r.error().message() << "\n" << text;
      EXPECT_TRUE(pb::util::MessageDifferencer::Equals(*m, *back)) << c.full_name << "\n" << text;
      EXPECT_EQ(to_json(*back), text);
    }
  }
}

}  // namespace
}  // namespace zoral::protos
