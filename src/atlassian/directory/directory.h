// The Jira directory as the daily run sees it: find an account, create one,
// add it to groups, deactivate it. One interface for the live server and
// for the in-memory directory of the tests.
//
// Every operation logs its progress through the logger it was made with
// and returns its failure for the caller to log; nothing here logs a
// failure itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/csv/staff_info.h"
#include "tools/system/sys_error.h"

namespace jss::atlassian {

using tools::system::Error;

// What an operation came to, with Jira's answer where one arrived.
struct DirectoryResult {
  std::optional<Error> error;  // the text the run logs; none on success
  int status = 0;              // the status of Jira's (last) answer; 0 when none arrived
  // Jira's own words in a refusal ("errorMessages" and "errors" of the
  // answer), escaped and cut as any server text; empty when it gave none.
  std::string reason;

  bool ok() const { return !error; }
  // Failed before any answer: the network, the address, the settings.
  bool no_answer() const { return error && status == 0; }
};

// An account as Jira holds it.
struct Account {
  std::string name;
  std::string email;
  std::string display_name;
  bool active = false;
  std::vector<std::string> groups;
};

struct AccountLookup : DirectoryResult {
  std::optional<Account> account;  // on success

  // Jira answered that no account has this login: a fact, not a fault.
  bool not_found() const { return error && status == 404; }
};

// The accounts a search by e-mail found.
struct AccountSearch : DirectoryResult {
  std::vector<Account> accounts;  // on success
};

// What a change of the active flag came to.
struct SwitchResult : DirectoryResult {
  // The flag as Jira's success answer shows it; absent when the answer did
  // not say (then the change is not to be believed).
  std::optional<bool> active_after;
};

// What a change of the display name came to.
struct RenameResult : DirectoryResult {
  // The name as Jira's success answer shows it; absent when it did not say.
  std::optional<std::string> name_after;
};

// One page of a group's member list.
struct GroupPage : DirectoryResult {
  std::vector<Account> accounts;  // their groups left empty
  bool is_last = true;
  int64_t total = 0;        // members in all pages, as Jira counts them
  int64_t max_results = 0;  // the page size Jira used; 0 when it did not say
};

// Jira Software's licence seats.
struct Seats {
  int64_t total = 0;      // numberOfSeats
  int64_t remaining = 0;  // remainingSeats
  bool unlimited = false;
};

struct SeatsLookup : DirectoryResult {
  std::optional<Seats> seats;  // on success
};

class Directory {
 public:
  virtual ~Directory() = default;

  // The account of `login` with its active flag, e-mail and groups.
  virtual AccountLookup FindAccount(std::string_view login) = 0;

  // The newcomer's account (login, e-mail, display name, active), with
  // access to Jira Software and Jira's notification to the new user.
  virtual DirectoryResult CreateAccount(const tools::csv::StaffInfo& staff) = 0;

  // `login` into each group of `groups` (names separated by ",", nothing
  // trimmed, empty pieces kept), in order; the first refusal ends it.
  virtual DirectoryResult AddToGroups(std::string_view login, std::string_view groups) = 0;

  // Switches the employee's account off: login, e-mail and display name as
  // the staff file has them, active false whatever `staff` says.
  virtual DirectoryResult Deactivate(const tools::csv::StaffInfo& staff) = 0;

  // The accounts whose e-mail is `email`, letter case aside, active or not
  // (Jira's user search, which also matches logins and names by their
  // beginning, filtered to the exact address).
  virtual AccountSearch FindAccountsByEmail(std::string_view email) = 0;

  // Sets the active flag of `login`'s account and nothing else.
  virtual SwitchResult SetActive(std::string_view login, bool active) = 0;

  // Sets the display name of `login`'s account and nothing else.
  virtual RenameResult SetDisplayName(std::string_view login, std::string_view name) = 0;

  // Takes `login` out of one group.
  virtual DirectoryResult RemoveFromGroup(std::string_view login, std::string_view group) = 0;

  // The members of `group` from `start_at`, at most `max_results`, active
  // or not, with their e-mails, names and active flags.
  virtual GroupPage ListGroupMembers(std::string_view group, int64_t start_at,
                                     int64_t max_results) = 0;

  // Jira Software's seats; a Jira without the resource, or a token without
  // the right to read it, answers 404 or 403.
  virtual SeatsLookup ReadSeats() = 0;
};

}  // namespace jss::atlassian
