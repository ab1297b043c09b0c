// The run's summary for monitoring and audit: a JSON document written when
// the run ends, through a temporary file renamed into place, so that a
// reader never sees half a file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/report/outcome.h"
#include "config/config.h"
#include "tools/system/sys_error.h"

namespace jss::app {

// {"start", "end", "dryRun", "stopped", "modes": {createAll, disableAll,
// sendEmailToNew}, "counts": {newcomers, dismissed, created, deactivated,
// errors (employees, see ErrorCount), runErrors (of the run itself)},
// "lists": {goWorkToday, notWorkingToday, working, notWorking, errors} as
// arrays of {login, email, fullName, department}, "failures": [{login, step,
// group, error}], "runErrors": [text], "lettersOwed": [{login, email, since}], "openProblems":
// [{login, email, step, error, since}]}; counts also has lettersSent,
// lettersOwed and openProblems. Times are local, ISO 8601 with the zone
// offset. Bytes
// that are not UTF-8 become U+FFFD.
std::string SummaryJson(const RunReport& report, const config::GlobalConf& g);

// Why the summary must not go to `path`, if it must not: it is one of
// `keep_files` (the settings file, the staff file), or a file in the run's
// log folder.
std::optional<std::string> SummaryTargetConflict(const std::string& path,
                                                 const std::vector<std::string>& keep_files,
                                                 const std::string& log_folder);

}  // namespace jss::app
