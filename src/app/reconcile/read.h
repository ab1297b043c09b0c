// The read stage of a reconciling run: what Jira holds for each person of
// the morning, and for the accounts of letters owed from earlier runs,
// before anything is decided. A full reconciliation reads the managed
// groups' member lists (member_lists.h); everyone else, and everyone found
// in no list, is read one by one on the workers.
//
// A failed read is kept, not logged: the person's turn in the plan or in
// the run reports it, once.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/reconcile/decide.h"
#include "app/reconcile/people.h"
#include "app/report/outcome.h"
#include "app/run/workers.h"
#include "config/config.h"

namespace jss::app {

// What Jira showed of one person: `seen` is absent when the read failed
// (`error` says why) or never came (a stop).
struct PersonRead {
  // On the heap: a plan of 100,000 people holds one each, most of them
  // let go once decided (Forget), when all share one empty Seen.
  std::shared_ptr<Seen> seen;
  std::optional<Error> error;
  int status = 0;     // of Jira's answer; 0 when none arrived
  bool asked = true;  // false: the decision needed no read, and none was made
};

// The read step's outcome: done (or already so, when none was needed),
// failed with the error, or not started.
Outcome ReadOutcome(const StaffInfo& staff, const PersonRead& read);

// The account of the login, and, where the decision needs them, the
// accounts with the person's e-mail. No request for a person whose
// decision does not depend on Jira (NeedsRead).
PersonRead ReadPerson(const Person& person, atlassian::Directory& directory);

// What was read, let go: still a read that came (`seen` is not null), of
// nothing. Never written through.
void Forget(PersonRead& read);

// What a person whose decision does not depend on Jira is read as:
// nothing, with no request.
PersonRead NotRead(const Person& person);

// The account of `login` alone, for a letter owed to it.
PersonRead ReadAccount(const StaffInfo& staff, atlassian::Directory& directory);

struct JiraReads {
  // Beside the people and the letters given to ReadJira; a read the stop
  // left undone has neither `seen` nor `error`.
  std::vector<PersonRead> people, letters;
  // Accounts in the managed groups that no staff record names (a full
  // reconciliation only), sorted.
  std::vector<std::string> unknown_accounts;
  bool stopped = false;  // a stop came before everyone was read
};

// The groups a run manages: the department table's, the default groups
// and the group Jira Software puts its users in.
std::vector<std::string> ManagedGroups(const config::GlobalConf& g);

// Reads `people` and the accounts of `letters` (made from letters owed).
// With `full` (createAll or disableAll) the member lists come first; a Jira
// that refuses them, or whose pages do not add up, is read one by one, and
// a record says why. `in_file` holds the LoginKey of every staff record.
JiraReads ReadJira(const std::vector<const Person*>& people, const StaffList& letters, bool full,
                   const std::unordered_set<std::string>& in_file,
                   const config::GlobalConf& g, Workers& workers);

}  // namespace jss::app
