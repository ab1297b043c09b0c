// The member lists are believed only when their pages add up; otherwise the
// run reads people one by one and says which group and why.
#include "app/reconcile/member_lists.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/reconcile/read.h"
#include "fake_directory.h"
#include "recording_log.h"

namespace jss::app {
namespace {

using jss::testing::FakeJira;
using jss::testing::RecordingLog;

// Pages of size 2 (startAt → members, isLast, total, a member seen before).
MemberPageSeen P(int64_t members, bool is_last, int64_t total, std::string repeated = "") {
  return {members, is_last, total, std::move(repeated)};
}

// Feeds CheckPages finished page sets with a page size of 2 and compares the first complaint word
// for word. The expected number of pages is the total divided by 2 and rounded up, but at least
// one: a total of 5 gives three pages, 3 gives two, and 0 still gives one.
TEST(MemberListsTest, PagesThatDoNotAddUp) {
  struct Case {
    std::string name;
    // Keyed by startAt, so the pages are held in reading order and a gap shows as a missing key.
    std::map<int64_t, MemberPageSeen> pages;
    std::string wrong;  // empty: they add up
  };
  // Some sets break more than one rule, and the text fixes which is named. An empty middle page is
  // called empty, not short, and a changed total is reported before the last page is measured
  // against it. The repeated page adds up by its counts, 2 + 2 = 4, so only the login gives it
  // away.
  const Case cases[] = {
      {"one page", {{0, P(2, true, 2)}}, ""},
      {"an empty group", {{0, P(0, true, 0)}}, ""},
      {"three pages, the last short", {{0, P(2, false, 5)}, {2, P(2, false, 5)},
                                       {4, P(1, true, 5)}}, ""},
      {"a page that repeats the one before",
       {{0, P(2, false, 4)}, {2, P(2, true, 4, "a")}},
       "страница startAt=2 повторяет участника a"},
      {"an empty page before the last",
       {{0, P(2, false, 5)}, {2, P(0, false, 5)}, {4, P(1, true, 5)}},
       "пустая страница startAt=2 до последней"},
      {"a short page before the last",
       {{0, P(1, false, 3)}, {2, P(1, true, 3)}},
       "короткая страница startAt=0 до последней: участников 1 из 2"},
      {"a total that says one page while isLast says more",
       {{0, P(2, false, 2)}},
       "isLast=false на странице startAt=0, а по total=2 страниц 1"},
      {"an empty first page with isLast false", {{0, P(0, false, 0)}},
       "isLast=false на странице startAt=0, а по total=0 страниц 1"},
      {"a last page longer than the total leaves room for",
       {{0, P(2, false, 3)}, {2, P(2, true, 3)}},
       "на последней странице startAt=2 участников 2, а по total=3 должно быть 1"},
      {"isLast before the end", {{0, P(2, true, 3)}, {2, P(1, true, 3)}},
       "isLast=true на странице startAt=0, а по total=3 страниц 2"},
      {"a total that changes from page to page",
       {{0, P(2, false, 3)}, {2, P(1, true, 4)}},
       "на странице startAt=2 total=4, а на первой total=3"},
      {"a page missing", {{0, P(2, false, 3)}}, "нет страницы startAt=2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckPages(c.pages, 2), c.wrong);
  }
}

// The reading itself against a directory whose pages are edited.
TEST(MemberListsTest, ReadingFallsBackOnPagesThatDoNotAddUp) {
  // Here the pages come from a fake directory, and edit may alter one before the reader sees it.
  // An empty refused means the lists must be accepted.
  struct Case {
    std::string name;
    std::function<void(std::string_view, int64_t, atlassian::GroupPage&)> edit;
    std::string refused;
  };
  const Case cases[] = {
      {"pages that add up", nullptr, ""},
      {"the second page repeats the first",
       [](std::string_view group, int64_t start, atlassian::GroupPage& page) {
         // The second page starts at 50, and its first entry is overwritten with a login that the
         // first page already holds. The counts still agree, so only a comparison across pages can
         // find it.
         if (group == "big" && start == 50) page.accounts[0].name = "u000";
       },
       "список группы big не сходится: страница startAt=50 повторяет участника u000"},
      {"the same login in another letter case",
       [](std::string_view group, int64_t start, atlassian::GroupPage& page) {
         // U001 must count as the u001 of the first page, while the message quotes the login as
         // the page wrote it.
         if (group == "big" && start == 50) page.accounts[0].name = "U001";
       },
       "список группы big не сходится: страница startAt=50 повторяет участника U001"},
      {"a total that says one page",
       [](std::string_view group, int64_t start, atlassian::GroupPage& page) {
         // Only the first page is changed. A total of 50 fits in one page, yet isLast remains
         // false because the group has 60 members.
         if (group == "big" && start == 0) page.total = 50;
       },
       "список группы big не сходится: isLast=false на странице startAt=0, а по total=50 "
       "страниц 1"},
      {"a server error on a page",
       [](std::string_view group, int64_t start, atlassian::GroupPage& page) {
         if (group == "big" && start == 50) {
           // The error text becomes the reason as it stands, without the words about a list that
           // does not add up.
           page.error = tools::system::Error{"ошибка обработки GET запроса: 500"};
           page.status = 500;
         }
       },
       "ошибка обработки GET запроса: 500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeJira jira;
    // Sixty members make big span two pages, 50 and 10. The logins run from u000 to u059, four
    // characters and a terminator, which fits the buffer.
    for (int i = 0; i < 60; ++i) {
      char login[8];
      std::snprintf(login, sizeof login, "u%03d", i);
      jira.AddAccount({login, std::string(login) + "@x", "", true, {"big"}});
    }
    jira.AddAccount({"small1", "s@x", "", true, {"small"}});
    jira.edit_page = c.edit;
    RecordingLog log;
    tools::system::StopToken stop;
    const MemberLists lists = ReadMemberLists({"big", "small", "nowhere"}, 3, jira.Factory(), log, stop);
    EXPECT_EQ(lists.refused, c.refused);
    if (c.refused.empty()) {
      // Sixty members of big and one of small. The group nowhere has no members here, and it costs
      // a request without making the lists refused.
      EXPECT_EQ(lists.accounts.size(), 61u);
      EXPECT_EQ(lists.requests, 4u);  // two pages of big, one of small, one of nowhere
    } else {
      // One bad page of big discards the members of small too, so a caller never gets a partial
      // result together with a reason.
      EXPECT_TRUE(lists.accounts.empty());
    }
  }
}

// The groups a run manages: the department table's with the settings
// file's departments, the default groups and Jira Software's.
TEST(MemberListsTest, ManagedGroups) {
  config::GlobalConf g;
  // The doubled comma yields an empty name between confluence-users and x, which must be dropped;
  // the last check looks for it.
  g.ProcessUsers.DefaultGroups = "confluence-users,,x";
  // The settings add a department to the built-in table instead of replacing it: it-members and
  // hr-members are expected below although this configuration does not name them.
  g.Departments = {{"11111111-2222-3333-4444-555555555555", "new-members"}};
  const std::vector<std::string> groups = ManagedGroups(g);
  for (const char* group : {"new-members", "it-members", "hr-members", "confluence-users", "x",
                            "jira-software-users"}) {
    EXPECT_NE(std::find(groups.begin(), groups.end(), group), groups.end()) << group;
  }
  EXPECT_EQ(std::find(groups.begin(), groups.end(), ""), groups.end());
}

}  // namespace
}  // namespace jss::app
