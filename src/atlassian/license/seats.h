// Jira Software's licence seats: a run that creates accounts beyond them
// makes accounts nobody can use, so it reads them first.
#pragma once

#include <optional>

#include "atlassian/client/client.h"
#include "atlassian/client/connect.h"
#include "atlassian/directory/directory.h"
#include "tools/logger/logger.h"

namespace jss::atlassian::license {

struct SeatsRead {
  JiraResult result;
  std::optional<Seats> seats;  // on success
};

// GET /rest/api/2/applicationrole/jira-software: numberOfSeats,
// remainingSeats and hasUnlimitedSeats of the application role. Logs
// nothing of its own; an answer without those members fails as
// undecodable.
SeatsRead GetSoftwareSeats(const JiraSettings& settings, tools::logger::Logger& log,
                           const JiraLink& link);

}  // namespace jss::atlassian::license
