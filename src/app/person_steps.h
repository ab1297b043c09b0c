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

#include <vector>

#include "app/decide.h"
#include "app/letters.h"
#include "app/outcome.h"
#include "app/people.h"
#include "app/staff_services.h"
#include "config/config.h"
#include "tools/logger/logger.h"

namespace jss::app {

// The rules of decide.h from the settings.
DecideRules RulesOf(const config::GlobalConf& g);

// With `letters`, a welcome letter is promised in the state before the
// account is asked for, sent once it is made (or once an account with a
// promised letter is found), and a mail failure leaves it owed (letters.h);
// without, a letter is sent as in the row-by-row run.
std::vector<Outcome> HandlePerson(const Person& person, const DecideRules& rules, Letters* letters,
                                  tools::logger::Logger& log, StaffServices& services);

}  // namespace jss::app
