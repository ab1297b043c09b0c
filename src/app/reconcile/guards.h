// Guards of a reconciling run against a wrong staff file and against mass
// changes: what an export that marks everyone dismissed, or an old export
// read again, would otherwise do to Jira. They judge the file and the plan,
// in a dry run exactly as in a real run, so that the plan shows the
// morning the real run will have. A run on the date allowMassChangesOn
// names passes them all, so that the permission ends by itself the next
// day.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/reconcile/plan.h"
#include "config/config.h"
#include "tools/csv/calendar.h"
#include "tools/system/env.h"

namespace jss::app {

// Whether the settings let this day's run through the guards.
bool MassChangesAllowed(const config::GlobalConf& g, const tools::csv::Date& today);

// Why the staff file must change nothing, if it must not: older than
// g.StaffFileMaxAgeHours (its modification time against `now`), or with
// fewer people at work than g.MinStaffShare of `last_at_work` (the last
// finished run's). A MinStaffShare that is no number from 0 to 1 is a reason
// too. The texts name the figures, the limit and the key that lets the run
// through.
std::optional<std::string> StaffFileRefused(const config::GlobalConf& g, int64_t at_work,
                                            const std::optional<int64_t>& last_at_work,
                                            const tools::system::LocalTime& now,
                                            const tools::csv::Date& today);

// Whether `removals` (switch-offs and group removals the run would make) trip
// the guard of g.MaxSwitchOffs (0: no limit).
bool TooManyRemovals(const config::GlobalConf& g, size_t removals);

// The error record of a tripped guard.
std::string MassChangeText(size_t removals, int64_t limit, const tools::csv::Date& today);

// A switch-off or a group removal the guard holds back, as the error of
// its person: "Учётная запись L не отключена: сработала защита от массовых
// изменений; <advice>", "Учётная запись L не убрана из группы G: …".
std::string HeldSwitchOffText(std::string_view login);
std::string HeldLeaveText(std::string_view login, std::string_view group);

// The switch-offs and group removals that `plan` would make.
size_t Removals(const Plan& plan);

// Holds every switch-off and removal of `plan` back: each becomes an error
// of its person (HeldSwitchOffText, HeldLeaveText), an open problem that a
// later run takes up.
void HoldBack(Plan& plan);

// The guard of g.MaxSwitchOffs on `plan`: when it trips (and the day is not
// let through), the plan is held back and the run's error is returned.
std::optional<std::string> JudgeRemovals(Plan& plan, const config::GlobalConf& g,
                                         const tools::csv::Date& today);

}  // namespace jss::app
