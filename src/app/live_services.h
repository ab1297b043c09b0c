// The staff run's services against the real Jira server and mail server.
#pragma once

#include "app/staff_services.h"
#include "atlassian/client/transport.h"
#include "atlassian/directory/jira_directory.h"
#include "config/config.h"
#include "tools/email/mailer.h"

namespace jss::app {

class LiveServices final : public StaffServices {
 public:
  // Every request waits out the rate-limit pauses of `pacer`, which the
  // workers of a parallel run share. `limits` and `mail` are the network's
  // and the mail dialogue's limits; tests lower them.
  LiveServices(const config::GlobalConf& g, tools::logger::Logger& log,
               atlassian::RequestPacer& pacer, atlassian::NetworkLimits limits = {},
               tools::email::SendOptions mail = {})
      : transport_(limits),
        directory_(atlassian::JiraSettingsOf(g), transport_, pacer, log),
        mailer_(g, log, std::move(mail)) {}

  atlassian::Directory& directory() override { return directory_; }
  tools::email::Mailer& mailer() override { return mailer_; }

 private:
  // One network layer per worker for the whole run, so that its
  // connections are reused.
  atlassian::CurlTransport transport_;
  atlassian::JiraDirectory directory_;
  tools::email::SmtpMailer mailer_;
};

}  // namespace jss::app
