// The last run's figures for the node exporter's textfile collector: one
// file in its text format, replaced whole after each run.
#pragma once

#include <optional>
#include <string>

#include "app/report/outcome.h"
#include "tools/system/env.h"

namespace jss::app {

// Seconds since 1970-01-01 UTC of a local clock reading.
int64_t UnixTime(const tools::system::LocalTime& t);

// The metrics, each with "# HELP" and "# TYPE" lines, names prefixed
// "jira_staff_sync_": the end time, the exit status, the duration, the
// accounts created, deactivated and the failed steps, and the letters owed
// and problems open at the run's end. `report` is absent
// for a run that ended before its report (a fatal condition); its counts
// are then 0.
std::string MetricsText(const RunReport* report, const tools::system::LocalTime& start,
                        const tools::system::LocalTime& end, int exit_status);

}  // namespace jss::app
