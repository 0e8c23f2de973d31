#include "edr/core/log_sinks.h"

#include <gtest/gtest.h>

#include <source_location>

namespace travik::log {
namespace {

std::string Here() { return std::source_location::current().function_name(); }

struct Holder {
  std::string Member() const { return std::source_location::current().function_name(); }
  template <typename T>
  static std::string Templated(T) {
    return std::source_location::current().function_name();
  }
};

TEST(ShortFunctionName, KeepsTheNameAndWhatHoldsIt) {
  struct Case {
    std::string signature, name;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"travik::Result<void> travik::EndpointAgent::Run()", "EndpointAgent::Run"},
           {"virtual travik::OptionalWorkResult travik::zoral::ZoralWorker::DoWork(travik::MessageBus&)",
            "ZoralWorker::DoWork"},
           {"travik::Result<std::unique_ptr<travik::Peeked<qor::xdr::api::UploadEventsRequest> > > "
            "travik::UploadQueue::PeekImpl(bool)",
            "UploadQueue::PeekImpl"},
           {"void travik::{anonymous}::RunAgent(travik::{anonymous}::Invocation&)", "travik::RunAgent"},
           {"travik::EndpointAgent::Run()::<lambda(std::stop_token)>", "EndpointAgent::Run"},
           {"std::map<int, int> travik::Table<int, 2>::Get() const", "Table::Get"},
           {"static void travik::log::Write(Level) [with T = int]", "log::Write"},
           {"int main(int, char**)", "main"},
           {"", ""},
       }) {
    EXPECT_EQ(ShortFunctionName(c.signature), c.name) << c.signature;
  }
  // What this compiler writes.
  EXPECT_EQ(ShortFunctionName(Here()), "log::Here");
  EXPECT_EQ(ShortFunctionName(Holder().Member()), "Holder::Member");
  EXPECT_EQ(ShortFunctionName(Holder::Templated(1)), "Holder::Templated");
}

}  // namespace
}  // namespace travik::log
