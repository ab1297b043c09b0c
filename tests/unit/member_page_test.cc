// Jira's page of group members, read as it is parsed: what it takes, and
// what it refuses in the words of the decoder it replaces.
#include "atlassian/groups/member_page.h"

#include <gtest/gtest.h>

namespace jss::atlassian::groups {
namespace {

// The sample holds what a streaming reader could trip over. The name inside avatarUrls comes after
// the member's login and must not overwrite it, the unknown groups list must be skipped, and bytes
// after the closing brace are ignored.
TEST(MemberPageTest, APageAsJiraWritesIt) {
  MemberPageValues page;
  const auto reason = ReadMemberPage(
      R"({"self":"x","maxResults":50,"startAt":0,"total":2,"isLast":false,"values":[)"
      R"({"self":"u","name":"a","key":"a","emailAddress":"a@x","avatarUrls":{"16x16":"i",)"
      R"("name":"not the login"},"displayName":"Ан А","active":true,"timeZone":"Europe/Moscow"},)"
      R"({"name":"b","active":false,"groups":["x"]}]} trailing bytes)",
      page);
  // The returned reason is empty on success, and the page is then filled in.
  ASSERT_FALSE(reason) << *reason;
  ASSERT_EQ(page.accounts.size(), 2u);
  EXPECT_EQ(page.accounts[0].name, "a");
  EXPECT_EQ(page.accounts[0].email, "a@x");
  EXPECT_EQ(page.accounts[0].display_name, "Ан А");
  EXPECT_TRUE(page.accounts[0].active);
  // The second member has no address or display name and is still accepted; only the name and the
  // active flag are required.
  EXPECT_EQ(page.accounts[1].name, "b");
  EXPECT_FALSE(page.accounts[1].active);
  EXPECT_FALSE(page.is_last);
  EXPECT_EQ(page.total, 2);
  EXPECT_EQ(page.max_results, 50);
}

TEST(MemberPageTest, WhatIsNoPage) {
  struct Case {
    // The reason EOF is a marker for the loop below, not an expected text.
    std::string name, body, reason;
  };
  const Case cases[] = {
      {"no values", R"({"total":0,"isLast":true})", "json: member page without values"},
      {"values of another type", R"({"values":{}})", "json: member page without values"},
      {"an array", R"([{"values":[]}])", "json: cannot unmarshal array into a member page"},
      {"a text", R"("page")", "json: cannot unmarshal string into a member page"},
      {"a member without its flag", R"({"values":[{"name":"a"}]})",
       "json: member without a name or an active flag"},
      {"a member without a name", R"({"values":[{"active":true}]})",
       "json: member without a name or an active flag"},
      {"a flag of the wrong type", R"({"values":[{"name":"a","active":"yes"}]})",
       "json: member without a name or an active flag"},
      {"a member that is a text", R"({"values":["a"]})",
       "json: member without a name or an active flag"},
      {"a member that is a list", R"({"values":[["a"]]})",
       "json: member without a name or an active flag"},
      {"broken off", R"({"values":[{"name":"a","act)", "EOF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh page for every case, so that the check for no accounts cannot be affected by an
    // earlier one.
    MemberPageValues page;
    const auto reason = ReadMemberPage(c.body, page);
    ASSERT_TRUE(reason);
    if (c.reason == "EOF") {
      // Only the words syntax error are required here, since the rest of the parser's message is
      // not pinned.
      EXPECT_NE(reason->find("syntax error"), std::string::npos) << *reason;
    } else {
      EXPECT_EQ(*reason, c.reason);
    }
    // A refused answer must leave no accounts behind, even when it breaks off in the middle of a
    // member.
    EXPECT_TRUE(page.accounts.empty());
  }
}

TEST(MemberPageTest, LimitsOfAnAnswer) {
  MemberPageValues page;
  // The first number limits the nesting and the second the count of values. This answer is three
  // levels deep, within the limit of 4, so only the count can stop it.
  const JsonLimits few{4, 10};
  EXPECT_EQ(ReadMemberPage(R"({"values":[{"name":"a","active":true},{"name":"b","active":true}]})",
                           page, few),
            "JSON answer with more than 10 values");
  // The outer object, the values list, the member, x and y make five levels, one more than
  // allowed. The count limit is raised to 100 to keep it out of the way.
  EXPECT_EQ(ReadMemberPage(R"({"values":[{"name":"a","active":true,"x":{"y":{}}}]})", page,
                           JsonLimits{4, 100}),
            "JSON answer nested deeper than 4 levels");
}

}  // namespace
}  // namespace jss::atlassian::groups
