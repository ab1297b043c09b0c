// The steps of one employee, as the run's executor calls them: a newcomer's
// account, letter and groups, a dismissed employee's deactivation. Each
// step ends as one Outcome; each failure is logged as an error record with
// the prefix "[USERS]" as it happens.
//
// With reconciliation on (Reconcile, or CatchUpDays above 0) every employee
// starts with a read of the account, and only what is left is done:
// - a newcomer without an account gets the usual steps; one whose account
//   is active with the same e-mail (letter case aside) gets no account and
//   no letter, only the memberships it lacks; an account with another
//   e-mail (a login that belongs to somebody else) or a deactivated one (a
//   rehire) is an error, and nothing is changed;
// - a dismissed employee whose account is already inactive is left alone;
//   one without an account gets the usual deactivation and its error;
// - a group addition that Jira refuses counts as done when a second read
//   shows the membership (Jira may have made it by itself meanwhile).
#pragma once

#include <vector>

#include "app/outcome.h"
#include "app/staff_services.h"
#include "config/config.h"
#include "tools/logger/logger.h"

namespace jss::app {

// Whether the run reads each account first.
bool Reconciling(const config::GlobalConf& g);

// One newcomer's steps: the account, the welcome e-mail (when the account
// was created and e-mails are on), the department's group, the default
// groups.
std::vector<Outcome> HandleNewcomer(const StaffInfo& staff, const config::GlobalConf& g,
                                    tools::logger::Logger& log, StaffServices& services);

// One dismissed employee's deactivation.
std::vector<Outcome> HandleDismissal(const StaffInfo& staff, const config::GlobalConf& g,
                                     tools::logger::Logger& log, StaffServices& services);

}  // namespace jss::app
