// Welcome letters owed across runs: sent once, never twice, and a failure
// of the mail server leaves them owed for the next run.
#include "app/state/letters.h"

#include <gtest/gtest.h>

#include "recording_log.h"

namespace jss::app {
namespace {

using jss::testing::RecordingLog;

// The address is written New@x here while the tests query the book with new@x, and one case marks
// the login as NEW. The expected results hold only if the book matches login and address
// regardless of letter case.
const StaffInfo kNew = {"it-members", "Новиков Ян", "Ян", "new", "New@x", true};

// Counts the letters; fails as scripted.
class CountingMailer final : public tools::email::Mailer {
 public:
  // The try is counted before either scripted failure, so tries shows that the mailer was reached
  // even when nothing was sent. A fatal text is thrown as an exception, an ordinary error is
  // returned, and fatal wins if both are set.
  std::optional<Error> SendWelcome(const StaffInfo&) override {
    ++tries;
    if (fatal) throw tools::logger::Fatal::MailServer(*fatal);
    if (error) return Error{*error};
    ++sent;
    return std::nullopt;
  }
  int tries = 0, sent = 0;
  std::optional<std::string> fatal, error;
};

std::string Result(const Outcome& o) {
  static const char* kResults[] = {"done", "already", "failed", "not started"};
  // The enum value is the index, so the texts must stay in the order of the Result enumerators. A
  // fifth enumerator without a text here would read past the end of the array.
  return kResults[static_cast<int>(o.result)];
}

TEST(LettersTest, SentOnceAndOwedUntilThen) {
  struct Case {
    std::string name;
    std::function<void(StateBook&, MailGate&, CountingMailer&)> setup;
    std::string result;
    int tries;
    bool still_owed;
  };
  const Case cases[] = {
      {"sent, and owed no more", nullptr, "done", 1, false},
      {"the server fails: owed, and the run remembers the failure",
       [](StateBook&, MailGate&, CountingMailer& m) {
         m.fatal = "Не удалось создать почтовый клиент: dial tcp: connection refused";
       },
       "failed", 1, true},
      {"after an earlier failure nothing is tried",
       [](StateBook&, MailGate& gate, CountingMailer&) {
         gate.Failed(tools::logger::Fatal::MailServer("down"));
       },
       "not started", 0, true},
      {"the letter file is missing: owed",
       [](StateBook&, MailGate&, CountingMailer& m) { m.error = "open letter.htm: no such file"; },
       "failed", 1, true},
      {"sent by an earlier run: never again",
       [](StateBook& book, MailGate&, CountingMailer&) { book.MarkSent("NEW", "new@x"); },
       "already", 0, false},
      {"a run died while handing it over: it may have gone, never again",
       [](StateBook& book, MailGate&, CountingMailer&) { book.MarkSending("new", "new@x"); },
       "failed", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StateBook book(tools::system::Env::Default(), "", {}, {2025, 3, 7});
    // The promise comes before the setup, so MarkSent and MarkSending act on a letter that is
    // already owed. That is why still_owed false proves they cleared the promise.
    ASSERT_FALSE(book.PromiseLetter(kNew));
    MailGate gate;
    CountingMailer mailer;
    if (c.setup) c.setup(book, gate, mailer);
    Letters letters{book, gate};
    RecordingLog log;
    EXPECT_EQ(Result(SendOwedLetter(kNew, letters, mailer, log)), c.result);
    EXPECT_EQ(mailer.tries, c.tries);
    EXPECT_EQ(book.LetterPromised("new", "new@x"), c.still_owed);
  }
}

TEST(LettersTest, ServerFailurePastTheLoginMayHaveSentIt) {
  StateBook book(tools::system::Env::Default(), "", {}, {2025, 3, 7});
  ASSERT_FALSE(book.PromiseLetter(kNew));
  MailGate gate;
  CountingMailer mailer;
  // This failure comes while sending, not while connecting as in the table above, so the server
  // may already have taken the letter. The book must then hold it as interrupted instead of owed.
  mailer.fatal = "failed to send email: Mail Error: SMTP Send timed out";
  Letters letters{book, gate};
  RecordingLog log;
  EXPECT_EQ(Result(SendOwedLetter(kNew, letters, mailer, log)), "failed");
  // The next run does not send it again, and says so.
  EXPECT_TRUE(book.SendInterrupted("new", "new@x"));
  // The next run gets a fresh gate and mailer but the same book. The old gate could refuse by
  // itself because of the earlier failure, so only a new one shows that the book's mark stops the
  // second letter.
  MailGate next;
  CountingMailer later;
  Letters again{book, next};
  EXPECT_EQ(Result(SendOwedLetter(kNew, again, later, log)), "failed");
  EXPECT_EQ(later.tries, 0);
}

}  // namespace
}  // namespace jss::app
