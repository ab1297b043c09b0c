// Where the daily run sends welcome letters: the SMTP server of the
// settings, or a stand-in in tests.
#pragma once

#include <mutex>
#include <optional>

#include "config/config.h"
#include "tools/csv/staff_info.h"
#include "tools/email/send_email.h"
#include "tools/logger/logger.h"
#include "tools/system/sys_error.h"

namespace jss::tools::email {

class Mailer {
 public:
  virtual ~Mailer() = default;
  // The welcome letter to `staff`. Returns the failure the run logs and
  // goes on after (the letter file cannot be read); a failure of the mail
  // server ends the process (throws logger::Fatal).
  virtual std::optional<system::Error> SendWelcome(const csv::StaffInfo& staff) = 0;
};

// SendEmail with the settings' mail section, its console writes through
// `log`'s environment. Mailers that share `sessions` send one letter at a
// time.
class SmtpMailer final : public Mailer {
 public:
  SmtpMailer(config::GlobalConf settings, logger::Logger& log, SendOptions options = {},
             std::mutex* sessions = nullptr)
      : settings_(std::move(settings)),
        log_(log),
        options_(std::move(options)),
        sessions_(sessions) {}

  std::optional<system::Error> SendWelcome(const csv::StaffInfo& staff) override {
    std::unique_lock<std::mutex> one_at_a_time;
    if (sessions_) one_at_a_time = std::unique_lock<std::mutex>(*sessions_);
    // The run is ending unrecorded: no letter goes out either.
    if (options_.limits.stop && options_.limits.stop->halt_requested()) {
      return system::Error{"письмо не отправлено: запуск остановлен"};
    }
    return SendEmail(settings_, staff, log_.env(), options_);
  }

 private:
  const config::GlobalConf settings_;
  logger::Logger& log_;
  const SendOptions options_;
  std::mutex* const sessions_;
};

}  // namespace jss::tools::email
