// What a reconciling run owes beyond one morning, kept in the working
// folder between runs: the last morning whose run finished (the
// watermark), the welcome letters owed and those sent, and the problems
// still open. A small versioned JSON file, replaced whole through a
// temporary file, so that a run killed at any point leaves the old version
// or the new one. Deleting it forgets the letters owed and the open
// problems, nothing else.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tools/csv/calendar.h"
#include "tools/system/env.h"
#include "tools/system/sys_error.h"

namespace jss::app {

inline constexpr const char* kStateFile = "./jira-staff-sync.state";
inline constexpr int kStateVersion = 1;

// A welcome letter owed to a newcomer. It is written down before the
// account is asked for, so that a creation whose answer was lost still owes
// its letter once the account is found.
struct OwedLetter {
  std::string login, email, name, full_name, department;
  tools::csv::Date since;  // the day the account was asked for
  bool account_seen = false;  // the account was answered as made, or found
  // Handed to the mail server by a run that did not live to hear the
  // answer: it may have gone out, so it is never sent again.
  bool sending = false;
};

// A letter that went out: no second one to the same login and address.
struct SentLetter {
  std::string login, email;
  tools::csv::Date on;
};

struct OpenProblem {
  std::string login, email;
  std::string step;  // StepName of the failed step
  std::string text;  // the error as logged
  tools::csv::Date since;
};

struct RunState {
  std::optional<tools::csv::Date> watermark;  // the last morning whose run finished
  // People at work in that run's staff file: the measure of the next file.
  std::optional<int64_t> staff_at_work;
  std::vector<OwedLetter> letters;
  std::vector<SentLetter> sent;
  std::vector<OpenProblem> problems;
};

std::string EncodeState(const RunState& state);

// The state of a file's text; the error says what is wrong ("version 7 is
// not known", "letters[2].since: not a date YYYY-MM-DD", a JSON parse
// error).
std::variant<RunState, tools::system::Error> DecodeState(std::string_view text);

// The state in `path`; a file that does not exist is the empty state (no
// run finished yet). Any other failure to read or decode is an error
// naming the file: "state file ./jira-staff-sync.state: <cause>".
std::variant<RunState, tools::system::Error> LoadState(const std::string& path);

// Replaces `path` with `state` through `env`, synced, readable by its owner
// only (it holds names and addresses).
std::optional<tools::system::Error> SaveState(tools::system::Env& env, const std::string& path,
                                              const RunState& state);

}  // namespace jss::app
