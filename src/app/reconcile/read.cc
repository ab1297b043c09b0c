/*
 * Reads from Jira what the decisions need and returns one PersonRead for each person and each
 * letter. ReadJira leads: on a full run it first takes accounts from the member lists of the
 * managed groups, then has the workers read those still lacking one by one, passing over people
 * whose decision needs no read. A PersonRead with `seen` succeeded, even if the account does not
 * exist; one with an error failed; one with neither was not started. ReadOutcome and PlanPerson
 * rely on that distinction.
 */
#include "app/reconcile/read.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "app/reconcile/advice.h"
#include "app/reconcile/member_lists.h"
#include "config/maping.h"
#include "tools/text/quote.h"
#include "tools/text/split.h"
#include "tools/text/utf8.h"

namespace jss::app {
namespace {

constexpr std::string_view kPrefix = "[USERS]";

// The other accounts in the lists with a person's e-mail (letter case
// aside), as (person, account): a sorted index of the e-mails' hashes
// rather than a second map of every account.
std::vector<std::pair<size_t, atlassian::Account>> OthersByEmail(
    const MemberLists& lists, const std::vector<const Person*>& people) {
  const auto hash = [](std::string_view email) {
    return std::hash<std::string>{}(tools::text::ToLower(email));
  };
  std::vector<std::pair<size_t, const atlassian::Account*>> index;
  index.reserve(lists.accounts.size());
  for (const auto& [key, account] : lists.accounts) index.emplace_back(hash(account.email), &account);
  // Pairs compare by hash first, so accounts whose e-mails share a hash end up side by side, and
  // the search below, with a null pointer as second half, lands on the first of them.
  std::sort(index.begin(), index.end());
  std::vector<std::pair<size_t, atlassian::Account>> others;
  for (size_t i = 0; i < people.size(); ++i) {
    const StaffInfo& staff = people[i]->deciding().staff;
    const size_t h = hash(staff.Email);
    auto it = std::lower_bound(index.begin(), index.end(),
                               std::pair<size_t, const atlassian::Account*>{h, nullptr});
    for (; it != index.end() && it->first == h; ++it) {
      const atlassian::Account& account = *it->second;
      // Different e-mails can share a hash, so the addresses themselves are compared too. The
      // person's own account is not one of the others.
      if (LoginKey(account.name) == LoginKey(staff.AdLogin) ||
          tools::text::ToLower(account.email) != tools::text::ToLower(staff.Email)) {
        continue;
      }
      // A copy, since TakeFromLists later moves the accounts out of the lists, and one account may
      // be an "other" for several people.
      others.emplace_back(i, account);
    }
  }
  return others;
}

// Everyone found in the lists needs no read of their own; the lists give
// their other accounts too.
void TakeFromLists(MemberLists& lists, const std::vector<const Person*>& people,
                   const std::unordered_set<std::string>& in_file, JiraReads& reads) {
  for (const auto& [key, account] : lists.accounts) {
    if (!in_file.contains(key)) reads.unknown_accounts.push_back(account.name);
  }
  std::sort(reads.unknown_accounts.begin(), reads.unknown_accounts.end());
  // Must come before the loop below, which moves accounts out and erases them: an account already
  // given to its owner could no longer be found as another person's match.
  std::vector<std::pair<size_t, atlassian::Account>> others = OthersByEmail(lists, people);
  for (size_t i = 0; i < people.size(); ++i) {
    auto found = lists.accounts.find(LoginKey(people[i]->deciding().staff.AdLogin));
    if (found == lists.accounts.end()) continue;
    // Marked as asked, with status 200, so ReadOutcome reports it like a successful read of its
    // own.
    reads.people[i] = {std::make_shared<Seen>(Seen{std::move(found->second), {}}), std::nullopt, 200, true};
    // Erased because its content was moved out. A second person with the same login then finds
    // nothing here, rather than an emptied account.
    lists.accounts.erase(found);
  }
  // A person whose own account the lists lack is read alone, with the search.
  for (auto& [i, account] : others) {
    if (reads.people[i].seen) reads.people[i].seen->same_email.push_back(std::move(account));
  }
}

void ReadLists(const std::vector<const Person*>& people,
               const std::unordered_set<std::string>& in_file, const config::GlobalConf& g,
               Workers& workers, JiraReads& reads) {
  tools::logger::RunLog& log = workers.log();
  const std::vector<std::string> managed = ManagedGroups(g);
  MemberLists lists =
      ReadMemberLists(managed, workers.count(), workers.services(), log, workers.stop());
  // Counted now, because TakeFromLists removes the accounts it hands out.
  const size_t found = lists.accounts.size();
  // A refusal is no error of the run: every person's read is still empty at this point, so
  // ReadJira goes on to read them singly. No unknown accounts are reported then.
  if (!lists.refused.empty()) {
    log.LogOutput("Списки участников групп не прочитаны, читаем учётные записи по одной: " +
                      tools::text::ShownText(lists.refused),
                  kPrefix);
    return;
  }
  TakeFromLists(lists, people, in_file, reads);
  log.LogOutput("Прочитаны списки участников групп (" + std::to_string(managed.size()) +
                    "): учётных записей " + std::to_string(found) +
                    ", запросов " + std::to_string(lists.requests),
                kPrefix);
  if (!reads.unknown_accounts.empty()) {
    std::string names;
    for (const std::string& n : reads.unknown_accounts) names += (names.empty() ? "" : ", ") + n;
    log.LogOutput("Учётные записи в управляемых группах, которых нет в файле сотрудников (" +
                      std::to_string(reads.unknown_accounts.size()) + "), не меняем: " + names,
                  kPrefix);
  }
}

}  // namespace

// An empty but present Seen lets PlanPerson go on to the decision, and `asked` false makes
// ReadOutcome report the read as already so instead of done.
PersonRead NotRead(const Person&) {
  return {std::make_shared<Seen>(), std::nullopt, 0, false};
}

Outcome ReadOutcome(const StaffInfo& staff, const PersonRead& read) {
  const Result result = read.seen    ? (read.asked ? Result::kDone : Result::kAlreadySo)
                        : read.error ? Result::kFailed
                                     : Result::kNotStarted;
  return {staff, Step::kRead, result, "", read.error, read.status};
}

// The set removes repeats and sorts. Departments mapped to "dev" and "qa" with the default groups
// "dev,all" give all, dev, jira-software-users, qa.
std::vector<std::string> ManagedGroups(const config::GlobalConf& g) {
  std::set<std::string> groups = {"jira-software-users"};
  for (const auto& [guid, group] : config::DepartmentsOf(g)) groups.insert(group);
  for (std::string_view piece : tools::text::SplitAt(g.ProcessUsers.DefaultGroups, ',')) {
    if (!piece.empty()) groups.emplace(piece);
  }
  return {groups.begin(), groups.end()};
}

PersonRead ReadPerson(const Person& person, atlassian::Directory& directory) {
  const StaffInfo& staff = person.deciding().staff;
  if (!NeedsRead(person)) return NotRead(person);
  atlassian::AccountLookup found = directory.FindAccount(staff.AdLogin);
  // An account that is not there is an answer, not a failure: `seen` is then present with no
  // account in it, which is how a creation can be decided on.
  if (!found.ok() && !found.not_found()) {
    return {nullptr, WithRequestAdvice(std::move(found.error), Step::kRead, found.status),
            found.status, true};
  }
  Seen seen;
  seen.account = std::move(found.account);
  if (NeedsEmailSearch(person, seen)) {
    atlassian::AccountSearch search = directory.FindAccountsByEmail(staff.Email);
    // A failed search fails the whole read, even though the account lookup succeeded, so no
    // decision is made without knowing who else has the e-mail.
    if (!search.ok()) {
      return {nullptr, WithRequestAdvice(std::move(search.error), Step::kRead, search.status),
              search.status, true};
    }
    seen.same_email = std::move(search.accounts);
  }
  return {std::make_shared<Seen>(std::move(seen)), std::nullopt, found.status, true};
}

// The pointer stays non-null, so the read still counts as successful, while the old Seen is freed
// with its last owner. All forgotten reads share one static object: nothing may be written through
// `seen` afterwards. A failed read is left as it is.
void Forget(PersonRead& read) {
  if (!read.seen) return;
  static Seen nothing;
  // Not owned: the one empty Seen stands for every read let go.
  read.seen = std::shared_ptr<Seen>(std::shared_ptr<Seen>(), &nothing);
}

// For letters: no e-mail search and no NeedsRead test, as Hold looks at nothing but the login's
// own account.
PersonRead ReadAccount(const StaffInfo& staff, atlassian::Directory& directory) {
  atlassian::AccountLookup found = directory.FindAccount(staff.AdLogin);
  if (!found.ok() && !found.not_found()) {
    return {nullptr, WithRequestAdvice(std::move(found.error), Step::kRead, found.status),
            found.status, true};
  }
  return {std::make_shared<Seen>(Seen{std::move(found.account), {}}), std::nullopt, found.status,
          true};
}

JiraReads ReadJira(const std::vector<const Person*>& people, const StaffList& letters, bool full,
                   const std::unordered_set<std::string>& in_file,
                   const config::GlobalConf& g, Workers& workers) {
  JiraReads reads;
  reads.people.resize(people.size());
  reads.letters.resize(letters.size());
  if (full && !people.empty()) ReadLists(people, in_file, g, workers, reads);
  // The rest, one read each; those whose decision does not depend on Jira
  // are read by nobody.
  StaffList remote;
  // One numbering for both lists: with 3 people, the second letter has index 4. A login may occur
  // only once across them, since a repeat would send both turns to the later slot and leave the
  // earlier one unread.
  std::unordered_map<std::string, size_t> index_of;  // into people, then letters
  for (size_t i = 0; i < people.size(); ++i) {
    if (reads.people[i].seen) continue;
    if (!NeedsRead(*people[i])) {
      reads.people[i] = NotRead(*people[i]);
      continue;
    }
    index_of[LoginKey(people[i]->deciding().staff.AdLogin)] = i;
    remote.push_back(people[i]->deciding().staff);
  }
  for (size_t i = 0; i < letters.size(); ++i) {
    index_of[LoginKey(letters[i].AdLogin)] = people.size() + i;
    remote.push_back(letters[i]);
  }
  std::mutex mutex;
  const EmployeeSteps read = [&](const StaffInfo& staff, tools::logger::Logger&,
                                 StaffServices& services) {
    const size_t i = index_of.at(LoginKey(staff.AdLogin));
    // The request is made before the lock is taken, so workers wait for each other only while
    // storing a result.
    PersonRead r = i < people.size() ? ReadPerson(*people[i], services.directory())
                                     : ReadAccount(staff, services.directory());
    std::lock_guard<std::mutex> lock(mutex);
    (i < people.size() ? reads.people[i] : reads.letters[i - people.size()]) = std::move(r);
    return std::vector<Outcome>{};
  };
  const size_t handled =
      workers.Run(remote, read, [](const StaffInfo&, std::vector<Outcome>) {});
  // Slots of those not handled keep neither `seen` nor an error, which ReadOutcome reports as not
  // started.
  reads.stopped = handled < remote.size();
  return reads;
}

}  // namespace jss::app
