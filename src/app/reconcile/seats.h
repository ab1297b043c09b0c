// Jira Software's licence seats, the first thing a reconciling morning asks
// Jira: a creation beyond them makes an account nobody can use. The answer
// also tells a token Jira refuses, which ends the run at once.
#pragma once

#include <optional>
#include <string>

#include "app/reconcile/plan.h"
#include "app/report/outcome.h"
#include "app/run/workers.h"
#include "config/config.h"

namespace jss::app {

// Reads the seats into `report.seats`, with a record of them when they are
// limited, or one record when Jira did not say (an older server, a missing
// right: the run goes on without the check). A token Jira refuses (401)
// gives the text the run ends with; nothing is recorded then.
std::optional<std::string> ReadSeats(const config::GlobalConf& g, Workers& workers,
                                     RunReport& report);

// The plan within the seats: creations and switch-ons of the newcomers, in
// the staff file's order, up to the seats left; each one beyond is an
// error instead ("нет свободных мест в лицензии Jira Software: осталось
// N"), an open problem a later morning takes up.
void KeepWithinSeats(Plan& plan, const std::optional<atlassian::Seats>& seats);

}  // namespace jss::app
