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

  auto wrong_types = yaml::ReadFirstDocument("dryRun: a\nuseVault: b\nreconcile: c\nparallel: d\n");
  GlobalConf other;
  const DecodedSettings four =
      DecodeSettings(std::get<yaml::Document>(wrong_types), other, DecodeLimits{.max_problems = 3});
  ASSERT_EQ(four.problems.size(), 3u);
  EXPECT_EQ(four.problems_left_out, 1u);
}

TEST(SettingsDecoderTest, DepthLimit) {
  const std::string yaml = "a: &a {host: x}\nb: &b {<<: *a}\nsendEmail: {smtpPort: 1}\n<<: *b\n";
  auto read = yaml::ReadFirstDocument(yaml);
  ASSERT_TRUE(std::holds_alternative<yaml::Document>(read));
  const auto& document = std::get<yaml::Document>(read);
  // "host: x" is six values deep: the file's mapping, *b, its mapping, *a,
  // its mapping, and the key and value themselves.
  struct Case {
    size_t max_depth;
    std::string fatal;
  };
  for (const Case& c : {Case{6, ""}, Case{5, "aliases and merges nest deeper than 5"}}) {
    GlobalConf conf;
    const DecodedSettings decoded =
        DecodeSettings(document, conf, DecodeLimits{.max_depth = c.max_depth});
    EXPECT_EQ(decoded.fatal, c.fatal) << c.max_depth;
    if (c.fatal.empty()) {
      EXPECT_EQ(conf.Host, "x");
    }
  }
}

TEST(SettingsDecoderTest, FlowDepthLimit) {
  struct Case {
    std::string yaml;
    std::string error;  // empty: read
  };
  const Case cases[] = {
      {"a: [[[x]]]\n", ""},
      {"a: [[[[x]]]]\n", "yaml: exceeded max depth of 3"},
      {"a: 1\nb: {c: [{d: [1]}]}\n", "yaml: line 2: exceeded max depth of 3"},
  };
  for (const Case& c : cases) {
    auto read = yaml::ReadFirstDocument(c.yaml, yaml::ReadLimits{.max_flow_depth = 3});
    const auto* error = std::get_if<std::string>(&read);
    EXPECT_EQ(error ? *error : "", c.error) << c.yaml;
  }
}

}  // namespace
}  // namespace jss::config
