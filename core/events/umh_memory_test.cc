// Versioned memory-event records: every stored version read and upgraded,
// the enumerations of event records, and the multi-line debug form.
#include <gtest/gtest.h>

#include "core/events/events.h"

namespace zoral::types::events {
namespace {

template <class T>
std::string read(std::string_view text) {
  auto r = serde::from_json<T>(text);
  return r ? serde::to_json(*r) : "error: " + r.error().message();
}

TEST(UmhMemoryEnum, ReadsEveryVersion) {
  struct C { std::string_view input, result; };
  for (const C& c : std::initializer_list<C>{
           {R"({"V1":{"address":65536,"length":8,"event_id":"e"}})",
            R"({"V2":{"event_id":"e","target_process_id":0,"address":"65536","length":8,"protection":0,"status":0}})"},
           {R"({"address":65536,"length":8,"event_id":"e"})",
            R"({"V2":{"event_id":"e","target_process_id":0,"address":"65536","length":8,"protection":0,"status":0}})"},
           {R"({"address":"65536"})", "error: invalid type: string \"65536\", expected u64 at line 1 column 18"},
           {R"({"V2":{"address":"4096"}})", R"({"V2":{"target_process_id":0,"address":"4096","length":0,"protection":0,"status":0}})"},
           {R"({"V2":{"address":"2"},"V1":{"address":1}})", R"({"V2":{"target_process_id":0,"address":"1","length":0,"protection":0,"status":0}})"},
           {R"({"V1":{"length":1,"length":2}})", R"({"V2":{"target_process_id":0,"address":"0","length":2,"protection":0,"status":0}})"},
           {R"({"V3":{"address":7}})", R"({"V2":{"target_process_id":0,"address":"0","length":0,"protection":0,"status":0}})"},
           {"{}", R"({"V2":{"target_process_id":0,"address":"0","length":0,"protection":0,"status":0}})"},
           {R"(["e",1,"u",9])", R"({"V2":{"event_id":"e","target_process_id":1,"target_process_unique_id":"u","address":"9","length":0,"protection":0,"status":0}})"},
           {R"(["e",1,"u",9,0,0,0,0])", "error: trailing characters at line 1 column 20"},
           {"null", "error: invalid type: null, expected struct UmhMapViewOfSectionV1 at line 1 column 4"},
           {R"({"V1":null})", "error: invalid type: null, expected struct UmhMapViewOfSectionV1 at line 1 column 10"},
           {R"({"V1":{"status":2147483648}})", "error: invalid value: integer `2147483648`, expected i32 at line 1 column 26"},
       }) {
    EXPECT_EQ(read<UmhMapViewOfSectionEnum>(c.input), c.result) << c.input;
  }
  EXPECT_EQ(read<UmhWriteVirtualMemoryEnum>(R"({"V1":{"address":1,"bytes_written":4,"bytes_written_valid":true}})"),
            R"({"V2":{"target_process_id":0,"address":"1","length":0,"bytes_written":4,"bytes_written_valid":true,"status":0}})");
  EXPECT_EQ(read<UmhProtectVirtualMemoryEnum>("{}"),
            R"({"V2":{"target_process_id":0,"address":"0","length":0,"protection":0,"status":0}})");
}

TEST(UmhMemoryEnum, InsideEvents) {
  auto e = serde::from_json<Events>(R"({"UmhAllocateVirtualMemory":{"V1":{"address":16}}})");
  ASSERT_TRUE(e) << e.error().message();
  EXPECT_EQ(e->kind().name(), "UmhAllocateVirtualMemory");
  EXPECT_EQ(std::get<44>(e->v).value.address, "16");
}

TEST(EventEnums, CodesNamesAndDebug) {
  EXPECT_EQ(serde::to_json(VssShadowcopyModificationType::Default), "255");
  EXPECT_EQ(serde::debug(VssShadowcopyModificationType::Default), "Default");
  EXPECT_EQ(serde::debug(VssShadowcopyModificationType::Resize), "Resize");
  EXPECT_EQ(read<VssShadowcopyModificationType>("2"), "error: invalid value: 2, expected one of: 0, 1, 255 at line 1 column 1");
  EXPECT_EQ(serde::debug(TaskCreatedOrigin::EvtLogScheduleTaskCreated), "EvtLogScheduleTaskCreated");
  EXPECT_EQ(read<TaskCreatedOrigin>(R"("FileChanged")"), R"("FileChanged")");
  EXPECT_EQ(read<TaskCreatedOrigin>(R"("Other")"),
            "error: unknown variant `Other`, expected `FileChanged` or `EvtLogScheduleTaskCreated` at line 1 column 7");
}

TEST(DebugForms, CompactAndMultiLine) {
  auto v = *serde::from_json<UmhMapViewOfSectionEnum>(R"({"V1":{"address":1,"event_id":"a\"b"}})");
  EXPECT_EQ(serde::debug(v),
            R"(V2(UmhMapViewOfSection { event_id: "a\"b", target_process_id: 0, target_process_unique_id: "", address: "1", length: 0, protection: 0, status: 0 }))");
  EXPECT_EQ(serde::debug_multiline(v),
            "V2(\n"
            "    UmhMapViewOfSection {\n"
            "        event_id: \"a\\\"b\",\n"
            "        target_process_id: 0,\n"
            "        target_process_unique_id: \"\",\n"
            "        address: \"1\",\n"
            "        length: 0,\n"
            "        protection: 0,\n"
            "        status: 0,\n"
            "    },\n"
            ")");
  MutexCreated m;
  m.mutex.name = "n";
  EXPECT_EQ(serde::debug_multiline(m),
            "MutexCreated {\n"
            "    mutex: Mutex {\n"
            "        event_id: \"\",\n"
            "        name: \"n\",\n"
            "    },\n"
            "    image_filename: None,\n"
            "    process_id: 0,\n"
            "    process_unique_id: None,\n"
            "}");
  EXPECT_EQ(serde::multiline_debug("Some([])"), "Some(\n    [],\n)");
}

}  // namespace
}  // namespace zoral::types::events
