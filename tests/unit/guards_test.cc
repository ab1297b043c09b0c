// The guards' limits: where they start to hold a run back, and settings
// they cannot read.
#include "app/reconcile/guards.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <filesystem>

#include "app/report/metrics.h"
#include "fake_env.h"

namespace jss::app {
namespace {

// Each row asks whether at_work has fallen below share × last. With 0.8 and 10 people last time
// the bound is 8: 8 passes and 7 is refused. A share of 1 refuses the loss of a single person, 999
// against 1000, and a share of 0 lets even an empty staff list through.
TEST(GuardsTest, ShareOfPeopleAtWork) {
  const tools::csv::Date today{2025, 3, 7};
  const tools::system::LocalTime now{2025, 3, 7, 9, 5, 2, 5, 3 * 3600};
  struct Case {
    std::string share;
    int64_t at_work;
    std::optional<int64_t> last;
    bool refused;
  };
  // The rows with an unusable share have 10 of 10 people at work, which a readable share from 0 to
  // 1 would let pass. The refusal therefore comes from the setting itself: a value outside 0 to 1,
  // a decimal comma, an empty text or "nan" stops the run instead of switching the guard off.
  const Case cases[] = {
      {"0.8", 8, 10, false},  // exactly the share
      {"0.8", 7, 10, true},
      {"0.8", 7, std::nullopt, false},  // no run finished yet
      {"0.8", 0, 0, false},
      {"0", 0, 1000, false},
      {"1", 999, 1000, true},
      {"1.5", 10, 10, true},  // not a share
      {"-0.1", 10, 10, true},
      {"0,8", 10, 10, true},
      {"", 10, 10, true},
      {"nan", 10, 10, true},
  };
  for (const Case& c : cases) {
    config::GlobalConf g;
    // No file stands at this path, yet several rows must pass. With the age limit left as
    // GlobalConf sets it, a file that cannot be examined must not cause a refusal.
    g.DataFile = "/nonexistent/staff.csv";
    g.MinStaffShare = c.share;
    EXPECT_EQ(StaffFileRefused(g, c.at_work, c.last, now, today).has_value(), c.refused)
        << c.share << " " << c.at_work;
  }
}

// The limit is inclusive and GlobalConf starts with it at 50, so 50 removals pass and 51 are too
// many. A change of that starting value breaks the first two checks.
TEST(GuardsTest, MassChanges) {
  config::GlobalConf g;
  EXPECT_FALSE(TooManyRemovals(g, 50));
  EXPECT_TRUE(TooManyRemovals(g, 51));
  g.MaxSwitchOffs = 0;  // no limit
  EXPECT_FALSE(TooManyRemovals(g, 100000));
  g.AllowMassChangesOn = "2025-03-07";
  // The permission is the day in year-month-day form and is compared with the day of the run, so
  // it holds on 7 March and no longer on 8 March.
  EXPECT_TRUE(MassChangesAllowed(g, {2025, 3, 7}));
  EXPECT_FALSE(MassChangesAllowed(g, {2025, 3, 8}));  // the permission ends by itself
}

// The age of a real file, by its modification time.
TEST(GuardsTest, AgeOfTheStaffFile) {
  jss::testing::ScopedTempCwd cwd;
  jss::testing::WriteFile("staff.csv", "");
  const tools::csv::Date today{2025, 3, 7};
  const tools::system::LocalTime now{2025, 3, 7, 9, 5, 2, 5, 3 * 3600};
  struct Case {
    std::string name;
    int64_t limit;
    int64_t age_seconds;
    bool refused;
  };
  // The age is compared in whole hours. With a limit of 36, an age of 37 * 3600 - 1 seconds still
  // counts as 36 hours and passes; one second more makes 37 and is refused. A limit of 0 turns the
  // check off.
  const Case cases[] = {
      {"no key: any age", 0, 1000 * 3600, false},
      {"a fresh file", 36, 60, false},
      {"at the limit", 36, 36 * 3600, false},
      {"within the limit's last hour", 36, 37 * 3600 - 1, false},
      {"just over it", 36, 37 * 3600, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The time is reckoned back from the fixed `now`, not from the real clock, so the boundary
    // rows stay exact to the second whenever the test runs.
    const time_t mtime = static_cast<time_t>(UnixTime(now) - c.age_seconds);
    const struct utimbuf times = {mtime, mtime};
    ASSERT_EQ(::utime("staff.csv", &times), 0);
    config::GlobalConf g;
    g.DataFile = "staff.csv";
    g.StaffFileMaxAgeHours = c.limit;
    // Ten at work against ten last time keeps the share check quiet, so a refusal here is due to
    // the age.
    const auto refused = StaffFileRefused(g, 10, 10, now, today);
    EXPECT_EQ(refused.has_value(), c.refused);
    if (refused) {
      EXPECT_EQ(*refused,
                "Файл сотрудников staff.csv изменён 37 ч назад, это больше staffFileMaxAgeHours "
                "(36): в Jira ничего не меняем; если так и должно быть, разрешите этот запуск: "
                "allowMassChangesOn: 2025-03-07");
    }
  }
}

// People of a plan: `off` switched off, `moved` taken out of another
// department's group.
Person Dismissed(const StaffInfo& s) {
  return {{{s, false, false, 10, 0}}, 0};
}
Person AtWork(const StaffInfo& s) {
  return {{{s, true, true, 10, 0}}, 0};
}

// The guard counts switch-offs and group removals alike, in a plan, and
// holds back all of them when it trips.
TEST(GuardsTest, RemovalsOfAPlan) {
  const StaffInfo off1{"GUID", "Один", "О", "off1", "off1@x", false};
  const StaffInfo off2{"GUID", "Два", "Д", "off2", "off2@x", false};
  const StaffInfo moved1{"it-members", "Три", "Т", "moved1", "moved1@x", true};
  const StaffInfo moved2{"it-members", "Четыре", "Ч", "moved2", "moved2@x", true};
  // `people` and `accounts` run in parallel: an index from `who` picks from both, so a new person
  // needs an entry at the same place in each.
  const Person people[] = {Dismissed(off1), Dismissed(off2), AtWork(moved1), AtWork(moved2)};
  auto account = [](const StaffInfo& s, bool active, std::vector<std::string> groups) {
    return atlassian::Account{std::string(s.AdLogin), std::string(s.Email), "", active,
                              std::move(groups)};
  };
  const atlassian::Account accounts[] = {
      account(off1, true, {}), account(off2, true, {}),
      account(moved1, true, {"hr-members", "a"}), account(moved2, true, {"hr-members", "a"})};
  struct Case {
    std::string name;
    std::vector<size_t> who;  // indexes into people
    int64_t limit;
    std::string allow;
    size_t removals;
    bool tripped;
  };
  // Each person here accounts for one removal, so {0, 2} is one switch-off plus one group removal,
  // 2 in all: over a limit of 1, but not over 2. The permission changes the verdict and not the
  // count, which stays 4 in the last two rows.
  const Case cases[] = {
      {"switch-offs over the limit", {0, 1}, 1, "", 2, true},
      {"moves over the limit", {2, 3}, 1, "", 2, true},
      {"switch-offs and moves together", {0, 2}, 1, "", 2, true},
      {"at the limit", {0, 2}, 2, "", 2, false},
      {"no limit", {0, 1, 2, 3}, 0, "", 4, false},
      {"the day let through", {0, 1, 2, 3}, 1, "2025-03-07", 4, false},
      {"another day's permission", {0, 1, 2, 3}, 1, "2025-03-06", 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config::GlobalConf g;
    g.MaxSwitchOffs = c.limit;
    g.AllowMassChangesOn = c.allow;
    g.MoveDepartments = true;
    // Both moved accounts already hold `a`. As a default group it stays, which leaves hr-members
    // as the one group to take from each of them.
    g.ProcessUsers.DefaultGroups = "a";
    const DecideRules rules = RulesOf(g);
    Plan plan;
    for (size_t i : c.who) {
      // The reference matters: the entry must land in the plan's own list, not in a copy of it.
      auto& phase = people[i].deciding().at_work ? plan.newcomers : plan.dismissed;
      phase.push_back(
          PlanPerson(people[i],
                     {std::make_unique<Seen>(Seen{accounts[i], {}}), std::nullopt, 200, true},
                     rules, nullptr));
    }
    // The count is taken before JudgeRemovals, which marks entries of the same plan as held.
    EXPECT_EQ(Removals(plan), c.removals);
    const auto text = JudgeRemovals(plan, g, {2025, 3, 7});
    EXPECT_EQ(text.has_value(), c.tripped);
    for (const PlanEntry& e : plan.Entries()) {
      SCOPED_TRACE(e.login);
      // A tripped guard holds every removal, not just those past the limit: with a limit of 1 and
      // 2 removals, both entries are held and each gets one error.
      EXPECT_EQ(e.held, c.tripped);
      EXPECT_EQ(e.errors.size(), c.tripped ? 1u : 0u);
      // A move's addition is not held back with its removal.
      if (e.login.starts_with("moved")) {
        EXPECT_EQ(e.join, std::vector<std::string>({"it-members"}));
      }
    }
    if (c.tripped) {
      EXPECT_EQ(*text, "Защита от массовых изменений: запуск отключил бы учётные записи или "
                       "убрал бы их из групп " +
                           std::to_string(c.removals) + " раз, это больше maxSwitchOffs (" +
                           std::to_string(c.limit) +
                           "): этого не делаем; если так и должно быть, разрешите этот запуск: "
                           "allowMassChangesOn: 2025-03-07");
    }
    // This pair occurs in two rows, with limit 1 (tripped) and limit 2 (let through), so both
    // wordings of the plan's lines are checked. moved1 comes first although `who` names off1
    // first, because Entries() gives newcomers before the dismissed.
    if (c.who == std::vector<size_t>{0, 2}) {
      std::vector<std::string> lines;
      for (const PlanEntry& e : plan.Entries()) lines.push_back(PlanLine(e));
      const std::string held =
          ": сработала защита от массовых изменений; если так и должно быть, разрешите этот "
          "день ключом allowMassChangesOn";
      const std::vector<std::string> want =
          c.tripped ? std::vector<std::string>{"План: moved1: добавить в группы it-members; "
                                               "ошибка: Учётная запись moved1 не убрана из "
                                               "группы hr-members" + held,
                                               "План: off1: ошибка: Учётная запись off1 не "
                                               "отключена" + held}
                    : std::vector<std::string>{"План: moved1: добавить в группы it-members, "
                                               "убрать из групп hr-members",
                                               "План: off1: отключить учётную запись"};
      EXPECT_EQ(lines, want);
    }
  }
}

}  // namespace
}  // namespace jss::app
