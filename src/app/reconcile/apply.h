// The plan carried out, one person (or one letter owed) at a time, on the
// workers; or, in a dry run, shown. What a person's entry asks for is done
// and nothing else:
// - a creation: the letter promised in the state first, the account ("Учётная
//   запись L создана" logged at once), the letter if on, then the
//   memberships; a refused creation ends the person's steps, with Jira's
//   own reason;
// - an account that stays on: the letter owed if any, the memberships it
//   lacks, and with MoveDepartments the other departments' groups taken away;
// - a switch-off or a switch-on: the active flag alone, believed only when
//   Jira's answer shows it changed;
// - nothing, or an error, when the entry says so.
// Right before a switch-off or a removal the account is read again: a
// person whose account changed since the plan's read is decided again, and
// a record says so. A group addition that Jira refuses counts as done when
// a second read shows the membership (Jira may have made it by itself).
#pragma once

#include <vector>

#include "app/reconcile/decide.h"
#include "app/reconcile/plan.h"
#include "app/report/outcome.h"
#include "app/run/staff_services.h"
#include "app/state/letters.h"
#include "tools/logger/logger.h"

namespace jss::app {

// With `letters`, a welcome letter is promised in the state before the
// account is asked for, sent once it is made (or once an account with a
// promised letter is found), and a mail failure leaves it owed (letters.h);
// without, a letter is sent as in the row-by-row run. With
// rules.hold_removals, the switch-off and the groups to leave are not done
// but failed, as held back by the guard.
std::vector<Outcome> ApplyPerson(const PersonPlan& plan, const DecideRules& rules,
                                 Letters* letters, tools::logger::Logger& log,
                                 StaffServices& services);

// A letter owed from an earlier run: sent, dropped with a record, or given
// up with an error, as planned.
std::vector<Outcome> ApplyLetter(const LetterPlan& plan, Letters& letters,
                                 tools::logger::Logger& log, StaffServices& services);

// The dry run's turn of an entry: its plan line, and the outcomes a real
// run would count as failed, so that the totals, the error list and the
// exit status come out as the real run's.
std::vector<Outcome> ShowEntry(const StaffInfo& staff, Step step, const PlanEntry& entry,
                               tools::logger::Logger& log);

// Read, decide and carry out in one go: one person outside a plan.
std::vector<Outcome> HandlePerson(const Person& person, const DecideRules& rules,
                                  Letters* letters, tools::logger::Logger& log,
                                  StaffServices& services);

}  // namespace jss::app
