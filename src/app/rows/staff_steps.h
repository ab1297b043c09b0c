// The steps of one employee in the run that takes rows as they come: a
// newcomer's account, letter and groups, a dismissed employee's
// deactivation. Each step ends as one Outcome; each failure is logged as an
// error record with the prefix "[USERS]" as it happens. (A reconciling run
// takes people instead: see reconcile/.)
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "app/report/outcome.h"
#include "app/run/staff_services.h"
#include "config/config.h"
#include "tools/logger/logger.h"

namespace jss::app {

// One newcomer's steps: the account, the welcome e-mail (when the account
// was created and e-mails are on), the department's group, the default
// groups.
std::vector<Outcome> HandleNewcomer(const StaffInfo& staff, const config::GlobalConf& g,
                                    tools::logger::Logger& log, StaffServices& services);

// One dismissed employee's deactivation.
std::vector<Outcome> HandleDismissal(const StaffInfo& staff, const config::GlobalConf& g,
                                     tools::logger::Logger& log, StaffServices& services);

}  // namespace jss::app
