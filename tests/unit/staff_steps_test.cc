// One employee's steps with reconciliation: a read first, then only what is
// left; collisions and rehires stay errors.
#include "app/staff_steps.h"

#include <gtest/gtest.h>

#include "fake_directory.h"
#include "recording_log.h"

namespace jss::app {
namespace {

using jss::testing::FakeJira;

using jss::testing::RecordingLog;

// The capital in the e-mail matters: letters go to the address as spelled here, while the
// comparison with an existing account ignores case.
const StaffInfo kNew = {"it-members", "Новиков Ян", "Ян", "new", "New@x", true};
const StaffInfo kGone = {"GUID", "Ушедший Лев", "Лев", "gone", "g@x", false};

// Gives one "step:result" entry per outcome. kResults is indexed by the numeric value of the
// result, so its order has to follow that enumeration, and a new enumerator needs a new entry or
// the index runs past the array.
std::string Results(const std::vector<Outcome>& outcomes) {
  static const char* kResults[] = {"done", "already", "failed", "not started"};
  std::string out;
  for (const Outcome& o : outcomes) {
    out += std::string(StepName(o.step)) + ":" + kResults[static_cast<int>(o.result)] + " ";
  }
  return out;
}

TEST(StaffStepsTest, ReconcileDoesOnlyWhatIsLeft) {
  struct Case {
    std::string name;
    std::vector<atlassian::Account> accounts;
    // Receives the text of a call and returns the error to refuse it with, or nullopt to let it
    // through. An empty function refuses nothing.
    std::function<std::optional<std::string>(const std::string&)> fail;
    bool dismissal;
    // The complete sequence of requests, reads included, so an extra or reordered request fails
    // the case.
    std::vector<std::string> calls;
    // The department group is one step and all default groups together are another, so three group
    // calls give two entries.
    std::string results;
    std::vector<std::string> records;  // every record of the employee
  };
  // In the second case the account already has it-members and b, so the only change sent is "group
  // new a". The department step is then "already", but the default groups step is "done", because
  // one of its groups was still added.
  const Case cases[] = {
      {"a newcomer without an account",
       {},
       nullptr,
       false,
       {"read new", "create new", "email New@x", "group new it-members", "group new a",
        "group new b"},
       "read:done create:done email:done group:done group:done ",
       {}},
      {"a newcomer already there, e-mail in other letter case",
       {{"new", "new@X", "Новиков Ян", true, {"it-members", "b"}}},
       nullptr,
       false,
       {"read new", "group new a"},
       "read:done create:already group:already group:done ",
       {"[USERS] Учётная запись new уже есть в Jira: не создаём, письмо не отправляем",
        "[USERS] Пользователь new уже состоит в группе it-members",
        "[USERS] Пользователь new уже состоит в группе b"}},
      {"a login that belongs to somebody else",
       {{"new", "other@x", "Другой", true, {}}},
       nullptr,
       false,
       {"read new"},
       "read:done create:failed ",
       {"[USERS][Ошибка] Логин new в Jira занят учётной записью с адресом other@x, а не New@x: "
        "учётная запись не изменена"}},
      {"a rehire",
       {{"new", "new@x", "Новиков Ян", false, {}}},
       nullptr,
       false,
       {"read new"},
       "read:done create:failed ",
       {"[USERS][Ошибка] Учётная запись new есть в Jira, но отключена: включите её вручную"}},
      {"a refused membership that is not there ends the step",
       {},
       [](const std::string& call) -> std::optional<std::string> {
         // The refusal claims the user is already in the group, but its wording is not believed.
         // The account is read again, the group is not there, and the step fails without trying b.
         if (call == "group new a") return "уже в группе";
         return std::nullopt;
       },
       false,
       {"read new", "create new", "email New@x", "group new it-members", "group new a", "read new"},
       "read:done create:done email:done group:done group:failed ",
       {"[USERS][Ошибка] уже в группе"}},
      {"a read that fails changes nothing",
       {},
       [](const std::string& call) -> std::optional<std::string> {
         // Without a successful read it is unknown whether the account exists, so nothing is
         // created.
         if (call == "read new") return "нет ответа";
         return std::nullopt;
       },
       false,
       {"read new"},
       "read:failed ",
       {"[USERS][Ошибка] нет ответа"}},
      {"a dismissed employee already switched off",
       {{"gone", "g@x", "Ушедший Лев", false, {}}},
       nullptr,
       true,
       {"read gone"},
       "read:done deactivate:already ",
       {"[USERS] Учётная запись gone уже отключена"}},
      {"a dismissed employee still active",
       {{"gone", "g@x", "Ушедший Лев", true, {}}},
       nullptr,
       true,
       {"read gone", "update gone"},
       "read:done deactivate:done ",
       {}},
      {"a dismissed employee without an account gets the usual deactivation",
       {},
       nullptr,
       true,
       {"read gone", "update gone"},
       "read:done deactivate:done ",
       {}},
  };
  config::GlobalConf g;
  g.Reconcile = true;
  // This is what adds the "email" step for a created account; the test below leaves it unset and
  // has no such step.
  g.SendEmail.SendEmailToNew = true;
  g.ProcessUsers.DefaultGroups = "a,b";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory and a new log for each case, so the calls and records compared below belong
    // to that case alone.
    FakeJira jira;
    for (const atlassian::Account& a : c.accounts) jira.AddAccount(a);
    jira.fail = c.fail;
    RecordingLog log;
    auto services = jira.Factory()(log);
    const std::vector<Outcome> outcomes = c.dismissal ? HandleDismissal(kGone, g, log, *services)
                                                      : HandleNewcomer(kNew, g, log, *services);
    EXPECT_EQ(jira.calls(), c.calls);
    EXPECT_EQ(Results(outcomes), c.results);
    // The whole log is compared, so steps that simply succeed must leave no record.
    EXPECT_EQ(log.lines, c.records);
  }
}

// Jira may put a new account into a group by itself; the addition it then
// refuses counts as already so.
TEST(StaffStepsTest, RefusedMembershipThatExistsCountsAsAlreadySo) {
  FakeJira jira;
  jira.fail = [&jira](const std::string& call) -> std::optional<std::string> {
    if (call != "group new a") return std::nullopt;
    // The account was created a step earlier. It is put in again with group a just before the
    // refusal, so the read that follows finds the membership. it-members is listed because it was
    // added before.
    jira.AddAccount({"new", "New@x", "Новиков Ян", true, {"it-members", "a"}});
    return "уже в группе";
  };
  config::GlobalConf g;
  // Reconcile itself stays unset, yet the outcomes below begin with a read.
  g.CatchUpDays = 3;  // reconciles as well
  g.ProcessUsers.DefaultGroups = "a,b";
  RecordingLog log;
  auto services = jira.Factory()(log);
  const std::vector<Outcome> outcomes = HandleNewcomer(kNew, g, log, *services);
  // The default groups step is "done" and not "already": a was there, but b was really added.
  EXPECT_EQ(Results(outcomes), "read:done create:done group:done group:done ");
  EXPECT_EQ(log.lines,
            std::vector<std::string>({"[USERS] Пользователь new уже состоит в группе a"}));
}

}  // namespace
}  // namespace jss::app
