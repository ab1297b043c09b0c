/*
 * Keeps the letters and problems of a run in memory under one mutex and writes the whole state out
 * after each change. A letter moves from promised, through account seen and sending, to sent or
 * dropped; the sending mark is what tells a later run that a handover was cut short. Problems are
 * kept one per login, and FinishMorning closes the day. Calls that find nothing to change return
 * without writing, so an empty result means either saved or nothing to do.
 */
#include "app/state/state_book.h"

#include <algorithm>

#include "tools/text/utf8.h"

namespace jss::app {
namespace {

bool Same(std::string_view a, std::string_view b) {
  return tools::text::ToLower(a) == tools::text::ToLower(b);
}

// Both parts must match: the same login with another address is a different entry.
template <typename T>
bool Of(const T& entry, std::string_view login, std::string_view email) {
  return Same(entry.login, login) && Same(entry.email, email);
}

}  // namespace

// An empty path counts as success. The callback runs while the caller still holds mutex_, which is
// not recursive, so it must not call back into the book.
std::optional<Error> StateBook::Save() {
  if (path_.empty()) return std::nullopt;
  auto error = SaveState(env_, path_, state_);
  if (error && failed_) failed_(*error);
  return error;
}

std::optional<Error> StateBook::PromiseLetter(const StaffInfo& s) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const OwedLetter& l : state_.letters) {
    if (Of(l, s.AdLogin, s.Email)) return std::nullopt;
  }
  // `sending` is not listed and takes its default, false; the last value here is account_seen.
  state_.letters.push_back({std::string(s.AdLogin), std::string(s.Email), std::string(s.StaffName),
                            std::string(s.StaffFullName), std::string(s.Department), today_,
                            false});
  return Save();
}

std::optional<Error> StateBook::AccountSeen(std::string_view login, std::string_view email) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (OwedLetter& l : state_.letters) {
    // An account already seen is skipped, so repeated calls cost no write.
    if (Of(l, login, email) && !l.account_seen) {
      l.account_seen = true;
      return Save();
    }
  }
  return std::nullopt;
}

bool StateBook::LetterPromised(std::string_view login, std::string_view email) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(state_.letters.begin(), state_.letters.end(),
                     [&](const OwedLetter& l) { return Of(l, login, email); });
}

bool StateBook::LetterSentTo(std::string_view email) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(state_.sent.begin(), state_.sent.end(),
                     [&](const SentLetter& l) { return Same(l.email, email); });
}

// Has to be called, and its result checked, before the mailer is used: SendOwedLetter gives up the
// attempt if the mark cannot be saved.
std::optional<Error> StateBook::MarkSending(std::string_view login, std::string_view email) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (OwedLetter& l : state_.letters) {
    if (Of(l, login, email)) {
      l.sending = true;
      return Save();
    }
  }
  return std::nullopt;
}

// For failures where the server cannot have taken the message. After any other failure
// SendOwedLetter leaves the mark set, and the next attempt finds it through SendInterrupted.
std::optional<Error> StateBook::SendFailed(std::string_view login, std::string_view email) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (OwedLetter& l : state_.letters) {
    if (Of(l, login, email) && l.sending) {
      l.sending = false;
      return Save();
    }
  }
  return std::nullopt;
}

// Meaningful only before MarkSending in the same attempt; afterwards it is true for the letter now
// being sent.
bool StateBook::SendInterrupted(std::string_view login, std::string_view email) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(state_.letters.begin(), state_.letters.end(),
                     [&](const OwedLetter& l) { return Of(l, login, email) && l.sending; });
}

std::optional<Error> StateBook::MarkSent(std::string_view login, std::string_view email) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Removal and the new sent entry share one save, so the file does not show the letter as neither
  // owed nor sent.
  std::erase_if(state_.letters, [&](const OwedLetter& l) { return Of(l, login, email); });
  state_.sent.push_back({std::string(login), std::string(email), today_});
  return Save();
}

std::optional<Error> StateBook::DropLetter(std::string_view login, std::string_view email) {
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t removed =
      std::erase_if(state_.letters, [&](const OwedLetter& l) { return Of(l, login, email); });
  return removed ? Save() : std::nullopt;
}

std::optional<Error> StateBook::SetProblem(const StaffInfo& s, Step step, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (OpenProblem& p : state_.problems) {
    // Matched by login alone: a failure at another step replaces the person's earlier problem
    // instead of adding a second.
    if (Same(p.login, s.AdLogin)) {
      // The same problem again needs no write; the address is compared exactly here, so a change
      // of letter case is saved.
      if (p.step == StepName(step) && p.text == text && p.email == s.Email) return std::nullopt;
      // Still open: the day it opened stays.
      p.email = s.Email;
      p.step = StepName(step);
      p.text = text;
      return Save();
    }
  }
  state_.problems.push_back(
      {std::string(s.AdLogin), std::string(s.Email), std::string(StepName(step)), text, today_});
  return Save();
}

std::optional<Error> StateBook::ClearProblem(std::string_view login) {
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t removed =
      std::erase_if(state_.problems, [&](const OpenProblem& p) { return Same(p.login, login); });
  return removed ? Save() : std::nullopt;
}

std::optional<Error> StateBook::FinishMorning(int keep_sent_days, int64_t staff_at_work) {
  std::lock_guard<std::mutex> lock(mutex_);
  state_.watermark = today_;
  state_.staff_at_work = staff_at_work;
  // The limit day itself is kept: with today as day 100 and 30 days to keep, a letter of day 70
  // stays and one of day 69 goes. Once gone, its address no longer counts in LetterSentTo.
  const int32_t oldest = tools::csv::DayNumber(today_) - keep_sent_days;
  std::erase_if(state_.sent,
                [&](const SentLetter& l) { return tools::csv::DayNumber(l.on) < oldest; });
  return Save();
}

// Returns a copy, so the caller can read it without the lock while workers go on changing the
// book.
RunState StateBook::Snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_;
}

}  // namespace jss::app
