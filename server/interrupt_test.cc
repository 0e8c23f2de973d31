#include "server/interrupt.h"

#include <gtest/gtest.h>

#include <vector>

namespace zoral::server {
namespace {

using Action = ShutdownRequests::Action;
using std::chrono::milliseconds;

TEST(ShutdownRequests, OnlyADeliberateLaterRepeatForcesTheExit) {
  constexpr pid_t kAgent = 4242;
  struct Request {
    pid_t sender;
    int at_ms;
    Action expected;
  };
  struct Case {
    const char* name;
    pid_t parent;
    std::vector<Request> requests;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"one request", kAgent, {{kAgent, 0, Action::Start}}},
           {"terminal and agent together", kAgent, {{0, 0, Action::Start}, {kAgent, 6, Action::AlreadyStopping}}},
           {"parent-death signal once per agent thread",
            kAgent,
            {{kAgent, 0, Action::Start}, {kAgent, 20, Action::AlreadyStopping}, {kAgent, 35, Action::AlreadyStopping}}},
           {"the agent asks again long after", kAgent, {{kAgent, 0, Action::Start}, {kAgent, 60000, Action::AlreadyStopping}}},
           {"an operator asks again within the window", kAgent, {{0, 0, Action::Start}, {77, 2000, Action::AlreadyStopping}}},
           {"an operator asks again later", kAgent, {{kAgent, 0, Action::Start}, {77, 2001, Action::ForceExit}}},
           {"no parent to trust", 0, {{0, 0, Action::Start}, {0, 100, Action::AlreadyStopping}, {0, 5000, Action::ForceExit}}},
       }) {
    ShutdownRequests requests(c.parent, milliseconds(2000));
    const auto start = ShutdownRequests::Clock::now();
    for (size_t i = 0; i < c.requests.size(); ++i) {
      const Request& r = c.requests[i];
      EXPECT_EQ(requests.on_request({15, r.sender}, start + milliseconds(r.at_ms)), r.expected)
          << c.name << ", request " << i;
    }
  }
}

}  // namespace
}  // namespace zoral::server
