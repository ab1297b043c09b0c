// What one worker of the daily run talks to: the Jira directory and the
// mail server, behind interfaces that tests replace.
#pragma once

#include <functional>
#include <memory>

#include "atlassian/directory/directory.h"
#include "tools/email/mailer.h"
#include "tools/logger/logger.h"

namespace jss::app {

class StaffServices {
 public:
  virtual ~StaffServices() = default;
  virtual atlassian::Directory& directory() = 0;
  virtual tools::email::Mailer& mailer() = 0;
};

// Makes the services of one worker, which log through `log` (the log of
// the employee the worker is handling).
using ServicesFactory = std::function<std::unique_ptr<StaffServices>(tools::logger::Logger& log)>;

}  // namespace jss::app
