// The program's entry: run log, command line, settings file, dispatch.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/run/process_users_command.h"
#include "atlassian/client/rate_limit.h"
#include "config/config.h"
#include "tools/logger/logger.h"
#include "tools/system/env.h"
#include "tools/system/stop_signals.h"
#include "tools/system/stop_token.h"

namespace jss::app {

// Creates the run's log folder with empty output.log and error.log (mode
// 0666; existing files keep their content, since a second run started in the
// same second shares the folder) and prints the notice naming them, without
// a line feed. Failures are logged as error records with the prefix
// "[Инициализация логов]"; a record that cannot be written ends the process
// (Fatal), with the folder's own failure as the cause when that came first.
void initLogFiles(tools::logger::RunLog& log);

// Runs the program with its arguments against `env`, logging into `folder`
// (LogFolder in the real program); `make_services` gives the staff run its
// services. Returns the exit status: 0 after a run or the help, 1 for a
// wrong command line or a fatal condition, whose report it writes to
// standard error; ErrorExitCode after a run (not a dry run) that ends with a
// non-empty error list. A run with SummaryFile set writes its summary there.
// With `signals`, a run of process-users stops on them: no employee starts
// after the first, those under way finish, every record is written, the
// last record says so, and the exit status is 128 + the signal's number.
int RunMain(int argc, const char* const* argv, tools::system::Env& env, const std::string& folder,
            const RunServicesFactory& make_services, tools::system::StopSignals* signals = nullptr);

}  // namespace jss::app
