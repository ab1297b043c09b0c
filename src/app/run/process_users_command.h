// The process-users command around the run: one run at a time, the stop
// signals, and what the run leaves behind besides its log (the summary
// file, the metrics file, the report to the administrator, the exit status).
#pragma once

#include <functional>
#include <memory>

#include "app/run/run_shared.h"
#include "app/run/staff_services.h"
#include "config/config.h"
#include "tools/logger/logger.h"
#include "tools/system/stop_signals.h"

namespace jss::app {

// Gives the services of one worker of the run, for the final settings,
// logging through `log`, with what the run's workers share.
using RunServicesFactory = std::function<std::unique_ptr<StaffServices>(
    const config::GlobalConf& g, tools::logger::Logger& log, RunShared& shared)>;

// Runs process-users with the settings in CLI and returns the exit status:
// ErrorExitCode after a run (not a dry run) with errors, 128 + the signal
// after a run stopped by one, 0 otherwise. A run that may change Jira
// first takes the lock of the working folder (another run holding it ends
// this one with Fatal). After the run, and after a Fatal that ends it, the
// metrics file and the administrator's report are written as the settings
// ask; the Fatal is then thrown on.
int RunProcessUsers(tools::logger::RunLog& log, const RunServicesFactory& make_services,
                    tools::system::StopSignals* signals);

}  // namespace jss::app
