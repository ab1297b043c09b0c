// What a reconciling run owes one person's Jira account: a pure function of
// the person's records and what Jira showed of the account, used alike by
// the run that carries it out and by whatever only describes it.
//
// Identity comes first: nothing is changed on an account whose e-mail is
// not the deciding record's (letter case aside), nor for a login that the
// staff file gives to two people, nor is a second account made for an
// e-mail that Jira already knows under another login. A newcomer whose
// department the table lacks cannot be given a group, and gets no account.
// A person's accounts are the login's and every account with the person's
// e-mail: a dismissal switches off each of them that is on, but never the
// account of a colleague at work.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/report/outcome.h"
#include "app/reconcile/people.h"
#include "config/config.h"
#include "atlassian/directory/directory.h"

namespace jss::app {

struct DecideRules {
  std::string_view default_groups;  // names separated by ","
  bool send_letter = false;         // a welcome letter follows a creation
  bool move_departments = false;    // see GlobalConf::MoveDepartments
  bool reactivate_rehired = false;  // see GlobalConf::ReactivateRehired
  // The department table's groups: the only ones a move may take away.
  std::shared_ptr<const std::set<std::string, std::less<>>> table_groups;
  // The guard against mass changes tripped: no switch-off and no group
  // left in this run.
  bool hold_removals = false;
  bool update_names = false;  // see GlobalConf::UpdateNames
  // The staff file's people at work: an account of theirs, or one with the
  // e-mail of one of them, is never switched off for a dismissal.
  const AtWork* at_work = nullptr;
};

// What Jira showed of the person.
struct Seen {
  std::optional<atlassian::Account> account;  // none: no account of the login
  // The accounts with the deciding e-mail (letter case aside), the login's
  // own among them or not; read only when NeedsEmailSearch.
  std::vector<atlassian::Account> same_email;
};

enum class Verdict {
  kCreate,     // a new account, the letter if on, then `join`
  kKeep,       // the account stays on: `join` and `leave` only; no text
  kSwitchOff,  // the active flag off on each account of `switch_off`, nothing else
  kSwitchOn,   // the active flag on, then `join` and `leave`
  kAlreadySo,  // nothing to do; `text` says why
  kError,      // nothing is changed; `text` is the error
};

struct Decision {
  Verdict verdict = Verdict::kAlreadySo;
  Step step = Step::kCreate;  // the step that an error or "already so" stands for
  std::string text;
  bool letter = false;
  // Group texts to join, in order (the department's group, then the
  // default groups, each a text of names separated by ","); the account's
  // memberships are skipped when it is joined. They point into the
  // department table and the settings, as the rules do.
  std::vector<std::string_view> join;
  std::vector<std::string> leave;  // single group names
  // The accounts to switch off: the login's own first when it is on, then
  // the others with the person's e-mail.
  std::vector<std::string> switch_off;
  // The display name to give the account (UpdateNames); empty: none.
  std::string rename_to;
  // Errors beside what is done: an account with the person's e-mail that a
  // colleague at work holds, a login Jira gives to somebody else.
  std::vector<std::string> errors;
};

// The rules from the settings.
DecideRules RulesOf(const config::GlobalConf& g);

// Whether what Jira holds can change the decision: not for a login the
// staff file gives to two people, nor for a newcomer of an unknown
// department.
bool NeedsRead(const Person& person);

// Whether the decision needs the accounts with the deciding e-mail: a
// newcomer's login has no account (a second account for the e-mail is
// refused), or the person is dismissed (every account with the e-mail goes
// off, whatever the login).
bool NeedsEmailSearch(const Person& person, const Seen& seen);

// "Логин L в Jira занят учётной записью с адресом E1, а не E2: учётная запись
// не изменена" and the like: the identity errors, for the texts' single
// wording.
std::string LoginTakenText(std::string_view login, std::string_view theirs,
                           std::string_view ours);

Decision Decide(const Person& person, const Seen& seen, const DecideRules& rules);

}  // namespace jss::app
