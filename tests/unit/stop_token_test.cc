// Whoever waits on the run's token is woken by the first stop and by the
// first abort, and only while subscribed.
#include "tools/system/stop_token.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace jss::tools::system {
namespace {

TEST(StopTokenTest, EachFirstRequestWakesTheSubscribers) {
  struct Case {
    std::string name;
    std::vector<std::string> requests;  // "stop" or "abort", in order
    // Calls expected for each of the two subscribers, not their sum.
    int wakes;
    bool stopped, aborted;
  };
  // Stop and abort are counted apart: stop then abort wakes twice. An abort also sets the stop, so
  // a stop after it is no longer a first request and the count stays 1.
  const Case cases[] = {
      {"nothing asked", {}, 0, false, false},
      {"a stop", {"stop"}, 1, true, false},
      {"a second stop wakes nobody", {"stop", "stop"}, 1, true, false},
      {"an abort after a stop", {"stop", "abort"}, 2, true, true},
      {"an abort alone is also a stop", {"abort", "stop"}, 1, true, true},
      {"a second abort wakes nobody", {"abort", "abort"}, 1, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StopToken token;
    int wakes = 0, other = 0;
    // Declared after the token and the counters, so the subscriptions end before what they refer
    // to.
    StopToken::Subscription first(token, [&] { ++wakes; });
    StopToken::Subscription second(token, [&] { ++other; });
    for (const std::string& r : c.requests) r == "stop" ? token.RequestStop() : token.RequestAbort();
    EXPECT_EQ(wakes, c.wakes);
    EXPECT_EQ(other, c.wakes);
    EXPECT_EQ(token.stop_requested(), c.stopped);
    EXPECT_EQ(token.abort_requested(), c.aborted);
  }
}

TEST(StopTokenTest, EndedSubscriptionIsNotCalled) {
  StopToken token;
  int wakes = 0;
  // The optional lets the subscription end while the token lives on, which a plain local could not
  // do.
  std::optional<StopToken::Subscription> subscription;
  subscription.emplace(token, [&] { ++wakes; });
  subscription.reset();
  token.RequestStop();
  EXPECT_EQ(wakes, 0);
}

}  // namespace
}  // namespace jss::tools::system
