// The run's copy of its state (run_state.h), shared by its workers: every
// change is written to the state file before the call returns, so that
// what the run owes is on disk before it acts and survives any end of the
// run. A change that cannot be written is refused (the step it guards is
// not taken) and told to the book's owner, which stops the run. Without a
// file (a dry run, a run without reconciliation, tests) the book keeps its
// changes in memory.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "app/report/outcome.h"
#include "app/state/run_state.h"

namespace jss::app {

class StateBook {
 public:
  // `path` empty: nothing is written. `failed` hears of every write that
  // failed.
  using Failed = std::function<void(const Error&)>;
  StateBook(tools::system::Env& env, std::string path, RunState state, tools::csv::Date today,
            Failed failed = nullptr)
      : env_(env),
        path_(std::move(path)),
        failed_(std::move(failed)),
        state_(std::move(state)),
        today_(today) {}

  // Before the account of `staff` is asked for: a letter will be owed if it
  // is made. An earlier promise to the same login and address keeps its day.
  std::optional<Error> PromiseLetter(const StaffInfo& staff);
  // The account of `login` was answered as made, or found with the promised
  // address: its letter is owed for sure.
  std::optional<Error> AccountSeen(std::string_view login, std::string_view email);
  // Whether a letter is promised to `login` at `email` (letter case aside).
  bool LetterPromised(std::string_view login, std::string_view email) const;
  // Whether a letter went to `email` already (letter case aside), whatever
  // the login: an address never gets a second one.
  bool LetterSentTo(std::string_view email) const;
  // The letter is handed to the mail server now. Until MarkSent or
  // SendFailed, a run that ends finds it so and never sends it again.
  std::optional<Error> MarkSending(std::string_view login, std::string_view email);
  std::optional<Error> SendFailed(std::string_view login, std::string_view email);
  // Whether a run ended while the letter was being handed over.
  bool SendInterrupted(std::string_view login, std::string_view email) const;
  // The letter went out: owed no more, and never again.
  std::optional<Error> MarkSent(std::string_view login, std::string_view email);
  // The letter is given up (its account is not there, or it waited too long).
  std::optional<Error> DropLetter(std::string_view login, std::string_view email);

  // The person of `login` has a problem (`step`, `text`), open since its
  // first day; or none any more.
  std::optional<Error> SetProblem(const StaffInfo& staff, Step step, const std::string& text);
  std::optional<Error> ClearProblem(std::string_view login);

  // The morning is done: the watermark moves to today, and letters sent
  // longer ago than `keep_sent_days` are forgotten.
  std::optional<Error> FinishMorning(int keep_sent_days, int64_t staff_at_work);

  RunState Snapshot() const;
  tools::csv::Date today() const { return today_; }

 private:
  std::optional<Error> Save();  // with mutex_ held

  tools::system::Env& env_;
  const std::string path_;
  const Failed failed_;
  mutable std::mutex mutex_;
  RunState state_;
  const tools::csv::Date today_;
};

}  // namespace jss::app
