/*
 * Turns one newcomer or one dismissed employee into calls to the directory and the mailer, and
 * returns the outcomes in the order the steps were taken. Without reconciling the changes are
 * requested unseen. With it the account is read first, and what the read shows decides whether to
 * create, only add groups, deactivate or leave the account alone. Errors the services return
 * become failed outcomes, logged at once, and nothing is remembered here from one employee to the
 * next.
 */
#include "app/staff_steps.h"

#include <algorithm>
#include <string>

#include "tools/text/split.h"
#include "tools/text/utf8.h"

namespace jss::app {
namespace {

constexpr std::string_view kPrefix = "[USERS]";

using atlassian::AccountLookup;
using atlassian::Directory;
using atlassian::DirectoryResult;

std::string S(std::string_view v) {
  return std::string(v);
}

// The outcome of one step; a failure is logged as it happens.
Outcome Judge(const StaffInfo& staff, Step step, std::string_view group, std::optional<Error> error,
              int status, tools::logger::Logger& log) {
  if (error) log.LogOutput(error->text, kPrefix, true);
  // Braces evaluate from left to right, so the error is tested for the result before it is moved
  // into the outcome. Keep that order if this becomes an ordinary function call, which does not
  // promise it.
  return {
      staff, step, error ? Result::kFailed : Result::kDone, std::string(group), std::move(error),
      status};
}

Outcome AlreadySo(const StaffInfo& staff, Step step, std::string_view group,
                  const std::string& text, tools::logger::Logger& log) {
  log.LogOutput(text, kPrefix);
  return {staff, step, Result::kAlreadySo, std::string(group), std::nullopt, 0};
}

bool Has(const std::vector<std::string>& groups, const std::string& group) {
  // An exact match: a group name that differs in letter case counts as missing and is requested.
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// The groups of `groups` that the account lacks, added one by one; `known`
// is what a read showed (nothing for an account made just now). A refusal is
// looked at again with a fresh read, since Jira may have made the membership
// by itself: then it counts as already so. As in the usual step, the first
// real refusal ends the step.
Outcome AddMissingGroups(const StaffInfo& staff, std::string_view groups,
                         const std::vector<std::string>& known, tools::logger::Logger& log,
                         Directory& directory) {
  const std::string login = S(staff.AdLogin);
  auto already = [&](const std::string& piece) {
    log.LogOutput("Пользователь " + login + " уже состоит в группе " + piece, kPrefix);
  };
  bool added_now = false;
  int status = 0;
  // For "dev,qa" with dev known, dev is only logged and qa is requested; one real addition makes
  // the whole step done rather than already so.
  for (const std::string_view group : tools::text::SplitAt(groups, ',')) {
    const std::string piece(group);
    if (Has(known, piece)) {
      already(piece);
      continue;
    }
    DirectoryResult added = directory.AddToGroups(login, piece);
    // The outcome carries the status of the last addition tried, even a refusal that the fresh
    // read then excuses; it stays 0 when no request was needed.
    status = added.status;
    if (added.ok()) {
      added_now = true;
      continue;
    }
    const AccountLookup again = directory.FindAccount(login);
    // A reread that gives no account excuses nothing, and the first refusal is the one reported.
    if (again.account && Has(again.account->groups, piece)) {
      already(piece);
      continue;
    }
    // The outcome names the whole list, yet earlier additions stand: for "a,b,c" with b refused, a
    // is joined and c is never tried.
    return Judge(staff, Step::kGroup, groups, std::move(added.error), added.status, log);
  }
  return {staff,     Step::kGroup, added_now ? Result::kDone : Result::kAlreadySo,
          S(groups), std::nullopt, status};
}

std::vector<Outcome> CreateAndJoin(const StaffInfo& staff, const config::GlobalConf& g,
                                   tools::logger::Logger& log, StaffServices& services,
                                   std::vector<Outcome> outcomes) {
  Directory& directory = services.directory();
  DirectoryResult created = directory.CreateAccount(staff);
  outcomes.push_back(
      Judge(staff, Step::kCreate, "", std::move(created.error), created.status, log));
  // The letter goes only to an account created just now, so a failed creation sends none.
  if (outcomes.back().result == Result::kDone && g.SendEmail.SendEmailToNew) {
    outcomes.push_back(
        Judge(staff, Step::kEmail, "", services.mailer().SendWelcome(staff), 0, log));
  }
  // Runs whatever became of the creation and the letter, department first, so one newcomer can
  // bring several failed outcomes.
  for (const std::string_view groups :
       {staff.Department, std::string_view(g.ProcessUsers.DefaultGroups)}) {
    if (Reconciling(g)) {
      outcomes.push_back(AddMissingGroups(staff, groups, {}, log, directory));
      continue;
    }
    // The whole comma-separated list goes in one call here, and its single answer judges all the
    // groups together.
    DirectoryResult added = directory.AddToGroups(staff.AdLogin, groups);
    outcomes.push_back(
        Judge(staff, Step::kGroup, groups, std::move(added.error), added.status, log));
  }
  return outcomes;
}

}  // namespace

bool Reconciling(const config::GlobalConf& g) {
  return g.Reconcile || g.CatchUpDays > 0;
}

std::vector<Outcome> HandleNewcomer(const StaffInfo& staff, const config::GlobalConf& g,
                                    tools::logger::Logger& log, StaffServices& services) {
  if (!Reconciling(g)) return CreateAndJoin(staff, g, log, services, {});

  std::vector<Outcome> outcomes;
  AccountLookup found = services.directory().FindAccount(staff.AdLogin);
  if (found.not_found()) {
    outcomes.push_back({staff, Step::kRead, Result::kDone, "", std::nullopt, found.status});
    return CreateAndJoin(staff, g, log, services, std::move(outcomes));
  }
  // Whether the account exists is unknown after such a failure, so nothing is created or changed.
  if (!found.ok()) {
    outcomes.push_back(Judge(staff, Step::kRead, "", std::move(found.error), found.status, log));
    return outcomes;
  }
  outcomes.push_back({staff, Step::kRead, Result::kDone, "", std::nullopt, found.status});
  // A reference into the read result, which has to stay alive until the groups below are done.
  const atlassian::Account& account = *found.account;
  const std::string login = S(staff.AdLogin);
  // Addresses that differ only in letter case count as the same. This test precedes the one for a
  // disabled account, so a foreign account is reported as foreign even when it is disabled too.
  if (tools::text::ToLower(account.email) != tools::text::ToLower(staff.Email)) {
    // Somebody else's account: changing it would hand it to this employee.
    outcomes.push_back(
        Judge(staff, Step::kCreate, "",
              Error{"Логин " + login + " в Jira занят учётной записью с адресом " + account.email +
                    ", а не " + S(staff.Email) + ": учётная запись не изменена"},
              found.status, log));
    return outcomes;
  }
  if (!account.active) {
    outcomes.push_back(
        Judge(staff, Step::kCreate, "",
              Error{"Учётная запись " + login + " есть в Jira, но отключена: включите её вручную"},
              found.status, log));
    return outcomes;
  }
  outcomes.push_back(AlreadySo(staff, Step::kCreate, "",
                               "Учётная запись " + login +
                                   " уже есть в Jira: не создаём, письмо "
                                   "не отправляем",
                               log));
  // Both rounds use the groups from the first read. With department "dev" and default groups
  // "dev,all", a missing dev is requested twice; if the second request is refused, the reread
  // finds the membership and it counts as already so.
  for (const std::string_view groups :
       {staff.Department, std::string_view(g.ProcessUsers.DefaultGroups)}) {
    outcomes.push_back(AddMissingGroups(staff, groups, account.groups, log, services.directory()));
  }
  return outcomes;
}

std::vector<Outcome> HandleDismissal(const StaffInfo& staff, const config::GlobalConf& g,
                                     tools::logger::Logger& log, StaffServices& services) {
  std::vector<Outcome> outcomes;
  Directory& directory = services.directory();
  if (Reconciling(g)) {
    AccountLookup found = directory.FindAccount(staff.AdLogin);
    // A missing account does not end the step: Deactivate is still called, and its answer becomes
    // the outcome.
    if (!found.ok() && !found.not_found()) {
      outcomes.push_back(Judge(staff, Step::kRead, "", std::move(found.error), found.status, log));
      return outcomes;
    }
    outcomes.push_back({staff, Step::kRead, Result::kDone, "", std::nullopt, found.status});
    // The pointer is tested first because a login that was not found also gets this far.
    if (found.account && !found.account->active) {
      outcomes.push_back(AlreadySo(staff, Step::kDeactivate, "",
                                   "Учётная запись " + S(staff.AdLogin) + " уже отключена", log));
      return outcomes;
    }
  }
  DirectoryResult off = directory.Deactivate(staff);
  outcomes.push_back(Judge(staff, Step::kDeactivate, "", std::move(off.error), off.status, log));
  return outcomes;
}

}  // namespace jss::app
