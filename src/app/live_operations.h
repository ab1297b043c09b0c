// The staff run's operations against the real Jira server and mail server.
#pragma once

#include "app/staff_operations.h"
#include "atlassian/client/client.h"
#include "atlassian/client/transport.h"
#include "tools/email/send_email.h"
#include "tools/logger/logger.h"

namespace jss::app {

class LiveOperations final : public StaffOperations {
 public:
  // Every request waits out the rate-limit pauses of `pacer`, which the
  // workers of a parallel run share. `limits` and `mail` are the network's
  // and the mail dialogue's limits; tests lower them.
  LiveOperations(tools::logger::Logger& log, atlassian::RequestPacer& pacer,
                 atlassian::NetworkLimits limits = {}, tools::email::SendOptions mail = {})
      : log_(log), transport_(limits), link_{transport_, pacer}, mail_(std::move(mail)) {}

  std::optional<Error> CreateUserWithNotification(const StaffInfo& userData,
                                                  const config::GlobalConf& g) override;
  std::optional<Error> SendEmail(const config::GlobalConf& g, const StaffInfo& s) override;
  std::optional<Error> AddUserToGroup(std::string_view username, std::string_view groupName,
                                      const config::GlobalConf& g) override;
  std::optional<Error> UpdateUser(const StaffInfo& userData, const config::GlobalConf& g) override;

 private:
  tools::logger::Logger& log_;
  // One network layer for the whole run, so that its connections are reused.
  atlassian::CurlTransport transport_;
  atlassian::JiraLink link_;
  tools::email::SendOptions mail_;
};

}  // namespace jss::app
