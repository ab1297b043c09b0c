// The staff run's services against the real Jira server and mail server.
#pragma once

#include <type_traits>

#include "app/run/run_shared.h"
#include "app/run/staff_services.h"
#include "atlassian/client/transport.h"
#include "atlassian/directory/jira_directory.h"
#include "config/config.h"
#include "tools/email/mailer.h"

namespace jss::app {

class LiveServices final : public StaffServices {
 public:
  // Every request waits out the rate-limit pauses of the run, letters go
  // one session at a time, and an abort on the run's stop token ends the
  // waits of both. `limits` and `mail` are the network's and the mail
  // dialogue's limits; tests lower them.
  LiveServices(const config::GlobalConf& g, tools::logger::Logger& log, RunShared& shared,
               atlassian::NetworkLimits limits = {}, tools::email::SendOptions mail = {})
      : transport_(WithStop(limits, &shared.stop)),
        directory_(atlassian::JiraSettingsOf(g), transport_, shared.pacer, log),
        mailer_(g, log, WithStop(std::move(mail), &shared.stop), &shared.mail_sessions) {}

  atlassian::Directory& directory() override { return directory_; }
  tools::email::Mailer& mailer() override { return mailer_; }

 private:
  template <class Limits>
  static Limits WithStop(Limits limits, const tools::system::StopToken* stop) {
    if constexpr (std::is_same_v<Limits, tools::email::SendOptions>) {
      limits.limits.stop = stop;
    } else {
      limits.stop = stop;
    }
    return limits;
  }

  // One network layer per worker for the whole run, so that its
  // connections are reused.
  atlassian::CurlTransport transport_;
  atlassian::JiraDirectory directory_;
  tools::email::SmtpMailer mailer_;
};

}  // namespace jss::app
