#include "app/reconcile/read.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "app/reconcile/member_lists.h"
#include "config/maping.h"
#include "tools/text/quote.h"
#include "tools/text/split.h"

namespace jss::app {
namespace {

constexpr std::string_view kPrefix = "[USERS]";

Outcome Failed(const StaffInfo& staff, std::optional<Error> error, int status) {
  return {staff, Step::kRead, Result::kFailed, "", std::move(error), status};
}

// Everyone found in the lists needs no read of their own.
void TakeFromLists(const MemberLists& lists, const std::vector<const Person*>& people,
                   const std::unordered_set<std::string>& in_file, JiraReads& reads) {
  for (const auto& [key, account] : lists.accounts) {
    if (!in_file.contains(key)) reads.unknown_accounts.push_back(account.name);
  }
  std::sort(reads.unknown_accounts.begin(), reads.unknown_accounts.end());
  for (const Person* person : people) {
    const StaffInfo& staff = person->deciding().staff;
    auto found = lists.accounts.find(LoginKey(staff.AdLogin));
    if (found == lists.accounts.end()) continue;
    reads.of[LoginKey(staff.AdLogin)] = {Seen{found->second, {}},
                                         {staff, Step::kRead, Result::kDone, "", std::nullopt, 200}};
  }
}

void ReadLists(const std::vector<const Person*>& people,
               const std::unordered_set<std::string>& in_file, const config::GlobalConf& g,
               Workers& workers, JiraReads& reads) {
  tools::logger::RunLog& log = workers.log();
  const std::vector<std::string> managed = ManagedGroups(g);
  const MemberLists lists =
      ReadMemberLists(managed, workers.count(), workers.services(), log, workers.stop());
  if (!lists.refused.empty()) {
    log.LogOutput("Списки участников групп не прочитаны, читаем учётные записи по одной: " +
                      tools::text::ShownText(lists.refused),
                  kPrefix);
    return;
  }
  TakeFromLists(lists, people, in_file, reads);
  log.LogOutput("Прочитаны списки участников групп (" + std::to_string(managed.size()) +
                    "): учётных записей " + std::to_string(lists.accounts.size()) +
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

PersonRead NotRead(const Person& person) {
  return {Seen{}, {person.deciding().staff, Step::kRead, Result::kAlreadySo, "", std::nullopt, 0}};
}

std::vector<std::string> ManagedGroups(const config::GlobalConf& g) {
  std::set<std::string> groups = {"jira-software-users"};
  for (const auto& [guid, group] : config::DepartmentsJira) groups.insert(group);
  for (std::string_view piece : tools::text::SplitAt(g.ProcessUsers.DefaultGroups, ',')) {
    if (!piece.empty()) groups.emplace(piece);
  }
  return {groups.begin(), groups.end()};
}

PersonRead ReadPerson(const Person& person, tools::logger::Logger& log,
                      atlassian::Directory& directory) {
  const StaffInfo& staff = person.deciding().staff;
  if (!NeedsRead(person)) return NotRead(person);
  PersonRead out;
  atlassian::AccountLookup found = directory.FindAccount(staff.AdLogin);
  if (!found.ok() && !found.not_found()) {
    out.read = Failed(staff, std::move(found.error), found.status);
    return out;
  }
  Seen seen;
  seen.account = std::move(found.account);
  if (NeedsEmailSearch(person, seen)) {
    atlassian::AccountSearch search = directory.FindAccountsByEmail(staff.Email);
    if (!search.ok()) {
      out.read = Failed(staff, std::move(search.error), search.status);
      return out;
    }
    seen.same_email = std::move(search.accounts);
  }
  out.read = {staff, Step::kRead, Result::kDone, "", std::nullopt, found.status};
  out.seen = std::move(seen);
  return out;
}

PersonRead ReadAccount(const StaffInfo& staff, tools::logger::Logger&,
                       atlassian::Directory& directory) {
  PersonRead out;
  atlassian::AccountLookup found = directory.FindAccount(staff.AdLogin);
  if (!found.ok() && !found.not_found()) {
    out.read = Failed(staff, std::move(found.error), found.status);
    return out;
  }
  out.read = {staff, Step::kRead, Result::kDone, "", std::nullopt, found.status};
  out.seen = Seen{std::move(found.account), {}};
  return out;
}

JiraReads ReadJira(const std::vector<const Person*>& people, const StaffList& letters, bool full,
                   const std::unordered_set<std::string>& in_file,
                   const config::GlobalConf& g, Workers& workers) {
  JiraReads reads;
  if (full && !people.empty()) ReadLists(people, in_file, g, workers, reads);
  // The rest, one read each.
  std::unordered_map<std::string, const Person*> person_of;
  StaffList unread;
  for (const Person* person : people) {
    const std::string key = LoginKey(person->deciding().staff.AdLogin);
    if (reads.of.contains(key)) continue;
    person_of[key] = person;
    unread.push_back(person->deciding().staff);
  }
  for (const StaffInfo& staff : letters) unread.push_back(staff);
  std::mutex mutex;
  const EmployeeSteps read = [&](const StaffInfo& staff, tools::logger::Logger& log,
                                 StaffServices& services) {
    const std::string key = LoginKey(staff.AdLogin);
    auto person = person_of.find(key);
    PersonRead r = person != person_of.end()
                       ? ReadPerson(*person->second, log, services.directory())
                       : ReadAccount(staff, log, services.directory());
    std::lock_guard<std::mutex> lock(mutex);
    reads.of[key] = std::move(r);
    return std::vector<Outcome>{};
  };
  const auto ignore = [](const StaffInfo&, std::vector<Outcome>) {};
  // Those whose decision does not depend on Jira are read by nobody.
  StaffList remote;
  for (const StaffInfo& staff : unread) {
    auto person = person_of.find(LoginKey(staff.AdLogin));
    if (person == person_of.end() || NeedsRead(*person->second)) {
      remote.push_back(staff);
    } else {
      reads.of[LoginKey(staff.AdLogin)] = NotRead(*person->second);
    }
  }
  const size_t handled = workers.Run(remote, read, ignore);
  reads.stopped = handled < remote.size();
  return reads;
}

}  // namespace jss::app
