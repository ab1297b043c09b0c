// What a process-users run leaves behind besides its log: the summary file,
// the metrics file and the report to the administrator. A file that cannot
// be written, or a report that cannot be sent, is an error of the run: it
// is counted apart from employees, named in whichever of the others still
// go out, and the exit status shows it.
#pragma once

#include <optional>
#include <string>

#include "app/report/outcome.h"
#include "config/config.h"
#include "tools/logger/logger.h"
#include "tools/system/env.h"

namespace jss::app {

// The exit status of a finished run: 1 when it stopped itself
// (report.halted), 128 + `signal` after one, 1 when the mail server
// failed, g.ErrorExitCode
// after a run (or a plan) with errors of employees or of its own, else 0.
int ExitStatusOf(const config::GlobalConf& g, const RunReport& report, int signal);

// Writes the summary and the metrics and sends the report as `g` asks,
// each failure added to report.run_errors (and logged as an error record);
// when one failed, those already written are written again to name it.
// `fatal` is the cause the run ends with, for the report; `mail_server_failed`:
// it was the mail server, which the report then does not use. Returns the
// final exit status.
int LeaveTrace(const config::GlobalConf& g, RunReport& report, const std::string& fatal,
               bool mail_server_failed, int signal, tools::logger::RunLog& log);

// After a fatal end before the run's report: the metrics (status 1) and the
// report to the administrator, their own failures logged where they can be.
void LeaveFatalTrace(const config::GlobalConf& g, const std::string& fatal,
                     bool mail_server_failed, const tools::system::LocalTime& start,
                     tools::logger::RunLog& log);

}  // namespace jss::app
