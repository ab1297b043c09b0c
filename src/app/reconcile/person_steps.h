// One person's steps in a reconciling run (Reconcile, or CatchUpDays above
// 0): the account read first (and, before a creation, the accounts with the
// person's e-mail), the decision of decide.h, then only what it asks for:
// - a creation: the account ("Учётная запись L создана" logged at once),
//   the letter if on, then the memberships; a refused creation ends the
//   person's steps, with Jira's own reason;
// - an account that stays on: the memberships it lacks, and with
//   MoveDepartments the other departments' groups taken away;
// - a switch-off or a switch-on: the active flag alone, believed only when
//   Jira's answer shows it changed;
// - nothing, or an error, when the decision says so.
// A group addition that Jira refuses counts as done when a second read
// shows the membership (Jira may have made it by itself meanwhile).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/reconcile/decide.h"
#include "app/state/letters.h"
#include "app/report/outcome.h"
#include "app/reconcile/people.h"
#include "app/run/staff_services.h"
#include "config/config.h"
#include "tools/logger/logger.h"

namespace jss::app {

// The rules of decide.h from the settings.
DecideRules RulesOf(const config::GlobalConf& g);

// With `letters`, a welcome letter is promised in the state before the
// account is asked for, sent once it is made (or once an account with a
// promised letter is found), and a mail failure leaves it owed (letters.h);
// without, a letter is sent as in the row-by-row run.
// The two halves of HandlePerson. The read: the account, and before a
// creation the accounts with the person's e-mail; `seen` is absent when a
// read failed, and `read` is the read step's outcome (a failure logged).
struct PersonRead {
  std::optional<Seen> seen;
  Outcome read;
};

// `read`, when given, is a read this run made of the person already.
std::vector<Outcome> HandlePerson(const Person& person, const DecideRules& rules, Letters* letters,
                                  tools::logger::Logger& log, StaffServices& services,
                                  const PersonRead* read = nullptr);
PersonRead ReadPerson(const Person& person, tools::logger::Logger& log,
                      atlassian::Directory& directory);

// What `d` asks for, done. With rules.hold_removals, the switch-off and the
// groups to leave are not done but failed, as held back by the guard.
std::vector<Outcome> ApplyDecision(const Person& person, const Seen& seen, const Decision& d,
                                   const DecideRules& rules, Letters* letters,
                                   tools::logger::Logger& log, StaffServices& services);

// What a real run would do for the person, from the read and the decision:
// the groups to join are those the account lacks.
PlanEntry PlanOf(const Person& person, const Seen& seen, const Decision& d);

// The plan's record of one person: "План: L: создать учётную запись,
// отправить письмо, добавить в группы G1, G2", "План: L: отключить учётную
// запись", "План: L: включить учётную запись, …", "План: L: убрать из групп
// G", "План: L: ничего не менять (<why>)", "План: L: ошибка: <error>".
std::string PlanLine(const PlanEntry& entry);

// The plan's totals: "План: создать N, отключить N, включить N, добавить в
// группы N, убрать из групп N, без изменений N, ошибок N".
std::string PlanTotals(const std::vector<PlanEntry>& plan);

}  // namespace jss::app
