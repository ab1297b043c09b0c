#include "config/settings_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace jss::config {
namespace {

// A key given n times is n(n-1)/2 problems: past the limit they are only
// counted, so that a file of one key repeated cannot fill the memory.
TEST(SettingsDecoderTest, ProblemsPastTheLimitAreCounted) {
  std::string yaml;
  for (int i = 0; i < 5; ++i) yaml += "host: h\n";
  auto read = yaml::ReadFirstDocument(yaml);
  ASSERT_TRUE(std::holds_alternative<yaml::Document>(read));
  GlobalConf conf;
  const DecodedSettings decoded =
      DecodeSettings(std::get<yaml::Document>(read), conf, DecodeLimits{.max_problems = 3});
  ASSERT_EQ(decoded.problems.size(), 3u);
  EXPECT_EQ(decoded.problems[2], "line 4: mapping key \"host\" already defined at line 1");
  EXPECT_EQ(decoded.problems_left_out, 10u - 3u);
  EXPECT_TRUE(decoded.fatal.empty());
}

}  // namespace
}  // namespace jss::config
