// What becomes of a letter owed from an earlier run: given up after
// letterDays whatever else is open, dropped when it is no longer owed,
// waiting while the person's account is missing or in error, and never a
// second one to an address; and the creations the licence's seats allow.
#include "app/reconcile/plan.h"

#include <gtest/gtest.h>

#include "app/reconcile/seats.h"
#include "fake_env.h"

namespace jss::app {
namespace {

// The capital in New@x is deliberate: the accounts below have new@x and must still match, while
// the plan's lines show the letter's own spelling.
const OwedLetter kLetter = {"new", "New@x", "Ян", "Новиков Ян", "it-members", {2025, 3, 1}};

StaffRow AtWork(std::string_view email) {  // a view: pass a literal
  return {{"GUID", "Новиков Ян", "Ян", "new", email, true}, true, true, 0, 0};
}

// The person's own plan on an account read as given (none: no account).
PersonPlan PersonOn(const StaffRow& row, std::optional<atlassian::Account> account,
                    std::vector<Person>& keep) {
  // PlanPerson is handed a reference to the Person inside keep. Callers reserve room first,
  // because a push_back that reallocates would move the earlier people away from plans that may
  // still refer to them.
  keep.push_back({{row}, 0});
  // A read that went well, status 200, even when it found no account: a missing account leads to a
  // creation, not to an error.
  PersonRead read{std::make_unique<Seen>(Seen{std::move(account), {}}), std::nullopt, 200, true};
  return PlanPerson(keep.back(), std::move(read), DecideRules{}, nullptr);
}

TEST(PlanTest, WhatBecomesOfALetterOwed) {
  using Kind = LetterPlan::Kind;
  const atlassian::Account on{"new", "new@x", "Новиков Ян", true, {}};
  // Each variant differs from the good account in one field, so the outcome of its case comes down
  // to that field.
  atlassian::Account off = on;
  off.active = false;
  atlassian::Account other = on;
  other.email = "somebody@x";
  std::vector<Person> people;
  people.reserve(8);
  // The staff file's e-mail differs from the account's new@x, so this person's plan is an error;
  // the next one has no account yet, so it is a creation.
  const PersonPlan with_error = PersonOn(AtWork("hr.corrected@x"), on, people);
  const PersonPlan being_made = PersonOn(AtWork("New@x"), std::nullopt, people);

  struct Case {
    std::string name;
    // Given by the case, not counted from the letter's date: 1 to 7 March is 6 days, yet the first
    // case reports 15. The limit passed below is 14, so 15 days give up and 14 still send.
    int64_t owed_days;
    LetterSight sight;
    bool sent_before = false;
    bool sending = false;
    Kind kind;
    std::string shown;  // the plan's line
  };
  auto read_of = [](std::optional<atlassian::Account> a) {
    return PersonRead{std::make_unique<Seen>(Seen{std::move(a), {}}), std::nullopt, 200, true};
  };
  auto sight = [&](bool in_file, bool at_work, std::optional<atlassian::Account> a,
                   const PersonPlan* person = nullptr) {
    LetterSight s;
    s.in_file = in_file;
    s.at_work = at_work;
    s.person = person;
    // The account is read for the letter just when the person has no plan of their own this run.
    // When a plan is given, the account argument is ignored and the read stays empty.
    if (!person) s.read = read_of(std::move(a));
    return s;
  };
  // Not const, because each sight is moved out of its case. The same open error stands in two
  // cases, giving up at 15 days and waiting at 3, which shows that the age of the letter is
  // weighed first.
  Case cases[] = {
      {"past letterDays, though the person has an error", 15, sight(true, true, {}, &with_error),
       false, false, Kind::kGiveUp,
       "План: new: ошибка: Приветственное письмо для new (New@x) не отправлено за 15 дн.: "
       "больше не пытаемся, отправьте его вручную"},
      {"the person left the staff file", 3, sight(false, false, on), false, false, Kind::kDrop,
       "План: new: ничего не менять (Письмо для new (New@x) больше не положено: сотрудника нет "
       "в файле сотрудников)"},
      {"the person was dismissed", 3, sight(true, false, on), false, false, Kind::kDrop,
       "План: new: ничего не менять (Письмо для new (New@x) больше не положено: сотрудник "
       "уволен)"},
      {"the account is switched off", 3, sight(true, true, off), false, false, Kind::kDrop,
       "План: new: ничего не менять (Письмо для new (New@x) больше не положено: учётная запись "
       "отключена)"},
      {"the login's account is somebody else's", 3, sight(true, true, other), false, false,
       Kind::kDrop,
       "План: new: ничего не менять (Учётной записи new с адресом New@x в Jira нет: письмо не "
       "положено)"},
      {"the person's error is open", 3, sight(true, true, {}, &with_error), false, false,
       Kind::kWait, "План: new: ничего не менять (Письмо для new (New@x) ждёт учётной записи)"},
      {"the account is made this morning", 3, sight(true, true, {}, &being_made), false, false,
       Kind::kWait, "План: new: ничего не менять (Письмо для new (New@x) ждёт учётной записи)"},
      {"a letter went to the address already, under another login", 3, sight(true, true, on),
       true, false, Kind::kDrop,
       "План: new: ничего не менять (Письмо для new (New@x) больше не положено: на адрес New@x "
       "письмо уже отправлялось)"},
      {"a killed run was handing it over", 3, sight(true, true, on), false, true,
       Kind::kInterrupted,
       "План: new: ошибка: Приветственное письмо для new (New@x) передавалось почтовому "
       "серверу, когда запуск прервался: оно могло уйти, повторно не отправляем; проверьте и "
       "при необходимости отправьте вручную"},
      {"the account is there and on", 14, sight(true, true, on), false, false, Kind::kSend,
       "План: new: отправить положенное письмо (New@x)"},
  };
  testing::FakeEnv env;
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunState state;
    // Another login and another letter case of the same address: the address alone must be enough
    // to hold back a second letter. It is added before the book is built on the state.
    if (c.sent_before) state.sent.push_back({"n.ew", "new@X", {2025, 2, 1}});
    const StateBook book(env, "", state, {2025, 3, 7});
    OwedLetter letter = kLetter;
    // Set on a copy, as the letter is shared by the cases. Account and age here would allow
    // sending; the mark alone turns the plan into kInterrupted.
    letter.sending = c.sending;
    const LetterPlan plan = PlanLetter(letter, c.owed_days, 14, std::move(c.sight), book);
    // The kind needs its own check: a dropped letter and a waiting one both print "ничего не
    // менять" in the plan's line.
    EXPECT_EQ(plan.kind, c.kind);
    EXPECT_EQ(PlanLine(plan.entry), c.shown);
  }
}

// The seats left go to the newcomers in the staff file's order, a rehire
// switched on taking one as a creation does; each one beyond is an error.
TEST(PlanTest, CreationsAndSwitchOnsWithinTheSeats) {
  DecideRules rules;
  // Under this rule the rehire's switched-off account is planned as switchOn, which then competes
  // for a seat with the two creations.
  rules.reactivate_rehired = true;
  std::vector<Person> people;
  // Room for the three people of a case, so that adding one does not move the others. Clearing the
  // vector between cases keeps this capacity.
  people.reserve(3);
  // The records' texts are views: literals here.
  auto plan_of = [&](std::string_view login, std::optional<atlassian::Account> account) {
    // Chosen among literals, since the row holds a view: an address joined from the login would be
    // a temporary string, gone before the plan is read.
    StaffRow row = AtWork(login == "rehired" ? "rehired@x" : login == "new1" ? "new1@x" : "new2@x");
    row.staff.AdLogin = login;
    people.push_back({{row}, 0});
    PersonRead read{std::make_unique<Seen>(Seen{std::move(account), {}}), std::nullopt, 200, true};
    return PlanPerson(people.back(), std::move(read), rules, nullptr);
  };
  struct Case {
    // The second number is the seats left. No value, or true in the third place, sets no limit:
    // with 0 left and true nothing is refused. With 2 left and false, the rehire and new1 take
    // them and new2 becomes an error.
    std::optional<atlassian::Seats> seats;
    std::string actions;
  } cases[] = {
      {std::nullopt, "switchOn create create "},
      {atlassian::Seats{10, 0, true}, "switchOn create create "},
      {atlassian::Seats{10, 3, false}, "switchOn create create "},
      {atlassian::Seats{10, 2, false}, "switchOn create error "},
      {atlassian::Seats{10, 1, false}, "switchOn error error "},
      {atlassian::Seats{10, 0, false}, "error error error "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.actions);
    people.clear();
    Plan plan;
    plan.newcomers.push_back(
        plan_of("rehired", atlassian::Account{"rehired", "rehired@x", "Новиков Ян", false, {}}));
    plan.newcomers.push_back(plan_of("new1", std::nullopt));
    plan.newcomers.push_back(plan_of("new2", std::nullopt));
    // Works on the plan in place, turning the entries beyond the seats into errors, so the actions
    // are read after it.
    KeepWithinSeats(plan, c.seats);
    std::string actions;
    for (const PersonPlan& p : plan.newcomers) actions += std::string(p.entry.action) + " ";
    EXPECT_EQ(actions, c.actions);
  }
  Plan plan;
  people.clear();
  // The same login without an account, so it is a creation that is refused, and the message must
  // speak of an account not created and name the 0 seats left.
  plan.newcomers.push_back(plan_of("rehired", std::nullopt));
  KeepWithinSeats(plan, atlassian::Seats{5, 0, false});
  EXPECT_EQ(PlanLine(plan.newcomers[0].entry),
            "План: rehired: ошибка: Учётная запись rehired не создана: нет свободных мест в "
            "лицензии Jira Software: осталось 0; освободите места или расширьте лицензию, и "
            "следующий запуск сделает это");
}

}  // namespace
}  // namespace jss::app
