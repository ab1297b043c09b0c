// People, not rows: the staff file's records grouped by login, letter case
// aside (Jira's rule for logins), so that a person's latest record decides
// what is owed to the account, and two people who share a login are never
// taken for one.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/report/outcome.h"
#include "tools/csv/select_staff.h"

namespace jss::app {

// One record of a person.
struct StaffRow {
  StaffInfo staff;
  bool at_work = false;           // status "Работает"
  bool known_department = false;  // at work in a department of the table
  int32_t day = tools::csv::kNoDay;  // the hire date at work, the dismissal date otherwise
  uint32_t row = 0;                  // place in the file
};

struct Person {
  std::vector<StaffRow> rows;  // in file order
  // The record that decides, of those in effect on the run's day (a hire
  // up to today, a dismissal up to yesterday): the latest day; of equal
  // days (or none), the later in the file, as a correction comes after what
  // it corrects.
  size_t decides = 0;

  const StaffRow& deciding() const { return rows[decides]; }

  // Two records whose e-mails differ (letter case aside): two people under
  // one login, indexes into `rows`.
  std::optional<std::pair<size_t, size_t>> Conflict() const;
};

// A login as Jira compares logins.
std::string LoginKey(std::string_view login);

// The people of a run: everyone with a record in the lists that the run's
// phases walk (the work's newcomers and dismissed), and newcomers of
// departments missing from the table, with all their records from the whole
// file. Sorted into the newcomer phase (the deciding record is at work: in
// a known department, or a newcomer of an unknown one, whom the decision
// refuses), the dismissal phase (dismissed), or neither (at work long
// since in an unknown department, which is no newcomer's error; or no
// record in effect yet). Each phase keeps the file order of its people's
// deciding records. Needs work.rules.keep_days.
struct People {
  std::vector<Person> newcomers;
  std::vector<Person> dismissed;
};
// `also`: logins to take whatever their dates (open problems, read again on
// every run until resolved).
People GatherPeople(const tools::csv::StaffWork& work, const std::vector<std::string>& also = {});

// Who the whole staff file has at work: everyone whose deciding record (as
// above) is at work, and whoever has no dismissal record at all (one hired
// from a later day too: an account of that login is theirs already). Needs
// work.rules.keep_days.
struct AtWork {
  std::unordered_set<std::string> logins;  // LoginKey
  // The e-mails (lower case) that a dismissal record shares with somebody at
  // work under another login, and that login: a rehire under a new login,
  // or an address given on. Few; kept apart so the many need no second set.
  std::unordered_map<std::string, std::string> shared_emails;
};
AtWork AtWorkOf(const tools::csv::StaffWork& work);

// The deciding records of `people`, in order: the list a phase walks.
StaffList DecidingList(const std::vector<Person>& people);

}  // namespace jss::app
