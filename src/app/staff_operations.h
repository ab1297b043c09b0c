// The per-employee operations of the daily run, behind one interface so
// that the run can be exercised against a recording double.
#pragma once

#include <optional>
#include <string_view>

#include "config/config.h"
#include "tools/csv/staff_list.h"
#include "tools/system/sys_error.h"

namespace jss::app {

using tools::csv::StaffInfo;
using tools::system::Error;

class StaffOperations {
 public:
  virtual ~StaffOperations() = default;

  // Each returns the error text the run logs, or nothing on success.
  virtual std::optional<Error> CreateUserWithNotification(const StaffInfo& userData,
                                                          const config::GlobalConf& g) = 0;
  virtual std::optional<Error> SendEmail(const config::GlobalConf& g, const StaffInfo& s) = 0;
  virtual std::optional<Error> AddUserToGroup(std::string_view username, std::string_view groupName,
                                              const config::GlobalConf& g) = 0;
  virtual std::optional<Error> UpdateUser(const StaffInfo& userData,
                                          const config::GlobalConf& g) = 0;
};

}  // namespace jss::app
