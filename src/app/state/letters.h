// Welcome letters in a reconciling run: owed from before the account is
// asked for (state_book.h), sent once the account is known to be there,
// and never a second time. A failure of the mail server does not stop the
// Jira work: the letters left become owed, and the run ends with the
// failure once everything else is done.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "app/report/outcome.h"
#include "app/state/state_book.h"
#include "tools/email/mailer.h"
#include "tools/logger/logger.h"

namespace jss::app {

// The mail server's state for the whole run.
class MailGate {
 public:
  bool down() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_.has_value();
  }
  // The first failure is the one the run ends with.
  void Failed(const tools::logger::Fatal& fatal) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!failure_) failure_.emplace(fatal);
  }
  std::optional<tools::logger::Fatal> failure() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<tools::logger::Fatal> failure_;
};

struct Letters {
  StateBook& book;
  MailGate& gate;
};

// The error of a letter that a run ended while handing it to the mail
// server: it may have gone out, so it is never sent again.
std::string InterruptedLetterText(std::string_view login, std::string_view email);

// Sends the letter owed to `staff`, whose account is there. Sent: marked in
// the book, and "Приветственное письмо отправлено: L, E" logged (kDone). Not
// tried because the mail server failed earlier in the run: kNotStarted, the
// letter stays owed. The server fails now: kFailed with its text, kept in the
// gate; the letter stays owed. The letter file cannot be read: kFailed, the
// letter stays owed. A letter went to the address before: kAlreadySo.
Outcome SendOwedLetter(const StaffInfo& staff, Letters& letters, tools::email::Mailer& mailer,
                       tools::logger::Logger& log);

}  // namespace jss::app
