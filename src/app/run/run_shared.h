// What the workers of one run share: Jira's rate-limit pauses, the mail
// server, and the run's stop token.
#pragma once

#include <mutex>

#include "atlassian/client/rate_limit.h"
#include "tools/system/stop_token.h"

namespace jss::app {

struct RunShared {
  // A pause asked by Jira holds every worker.
  atlassian::SharedPacer pacer;
  // One mail session at a time, as in a run that takes the employees one
  // after another: mail servers limit the connections of one client, and
  // answer one too many with 421, which ends the run.
  std::mutex mail_sessions;
  tools::system::StopToken stop;
};

}  // namespace jss::app
