#include "app/reconcile/apply.h"

#include <algorithm>
#include <string>

#include "app/reconcile/advice.h"
#include "app/reconcile/guards.h"
#include "app/reconcile/read.h"
#include "tools/text/split.h"

namespace jss::app {
namespace {

constexpr std::string_view kPrefix = "[USERS]";

using atlassian::AccountLookup;
using atlassian::Directory;
using atlassian::DirectoryResult;

std::string S(std::string_view v) {
  return std::string(v);
}

Outcome AlreadySo(const StaffInfo& staff, Step step, std::string_view group,
                  const std::string& text, tools::logger::Logger& log) {
  log.LogOutput(text, kPrefix);
  return {staff, step, Result::kAlreadySo, std::string(group), std::nullopt, 0};
}

Outcome Failed(const StaffInfo& staff, Step step, const std::string& text, int status,
               tools::logger::Logger& log) {
  return JudgeStep(staff, step, "", Error{text}, status, log);
}

bool Has(const std::vector<std::string>& groups, const std::string& group) {
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// The groups of `groups` that the account lacks, added one by one; `known`
// is what a read showed (nothing for an account made just now). A refusal is
// looked at again with a fresh read, since Jira may have made the membership
// by itself: then it counts as already so. The first real refusal ends the
// step.
Outcome AddMissingGroups(const StaffInfo& staff, std::string_view groups,
                         const std::vector<std::string>& known, tools::logger::Logger& log,
                         Directory& directory) {
  const std::string login = S(staff.AdLogin);
  auto already = [&](const std::string& piece) {
    log.LogOutput("Пользователь " + login + " уже состоит в группе " + piece, kPrefix);
  };
  bool added_now = false;
  int status = 0;
  for (const std::string_view group : tools::text::SplitAt(groups, ',')) {
    const std::string piece(group);
    if (Has(known, piece)) {
      already(piece);
      continue;
    }
    DirectoryResult added = directory.AddToGroups(login, piece);
    status = added.status;
    if (added.ok()) {
      added_now = true;
      continue;
    }
    const AccountLookup again = directory.FindAccount(login);
    if (again.account && Has(again.account->groups, piece)) {
      already(piece);
      continue;
    }
    return JudgeStep(staff, Step::kGroup, groups,
                     WithRequestAdvice(std::move(added.error), Step::kGroup, added.status),
                     added.status, log);
  }
  return {staff,     Step::kGroup, added_now ? Result::kDone : Result::kAlreadySo,
          S(groups), std::nullopt, status};
}

// The memberships of `d`: those to join, then those to leave.
void ChangeGroups(const StaffInfo& staff, const Decision& d, const std::vector<std::string>& known,
                  tools::logger::Logger& log, Directory& directory,
                  std::vector<Outcome>& outcomes) {
  for (const std::string_view groups : d.join) {
    outcomes.push_back(AddMissingGroups(staff, groups, known, log, directory));
  }
  for (const std::string& group : d.leave) {
    DirectoryResult removed = directory.RemoveFromGroup(staff.AdLogin, group);
    outcomes.push_back(
        JudgeStep(staff, Step::kUngroup, group,
                  WithRequestAdvice(std::move(removed.error), Step::kUngroup, removed.status),
                  removed.status, log));
  }
}

// The active flag of `login` (the person's own account, or another with
// the person's e-mail), believed only when Jira's answer shows it as asked:
// Jira before 8.3 answers a change of it with success and keeps it.
Outcome Switch(const StaffInfo& staff, std::string_view login_in, bool active,
               tools::logger::Logger& log, Directory& directory) {
  const Step step = active ? Step::kActivate : Step::kDeactivate;
  atlassian::SwitchResult result = directory.SetActive(login_in, active);
  if (!result.ok()) {
    return JudgeStep(staff, step, "", WithRequestAdvice(std::move(result.error), step, result.status),
                     result.status, log);
  }
  if (result.active_after != active) {
    const std::string login = S(login_in);
    return Failed(staff, step,
                  active ? "Jira ответила, что включила учётную запись " + login +
                               ", но она осталась отключённой (Jira до версии 8.3 не меняет поле "
                               "active): включите её вручную"
                         : "Jira ответила, что отключила учётную запись " + login +
                               ", но она осталась активной (Jira до версии 8.3 не меняет поле "
                               "active): отключите её вручную",
                  result.status, log);
  }
  return {staff, step, Result::kDone, "", std::nullopt, result.status};
}

// The display name, believed only when Jira's answer shows it.
Outcome Rename(const StaffInfo& staff, const std::string& name, tools::logger::Logger& log,
               Directory& directory) {
  atlassian::RenameResult result = directory.SetDisplayName(staff.AdLogin, name);
  if (!result.ok()) {
    return JudgeStep(staff, Step::kRename, "",
                     WithRequestAdvice(std::move(result.error), Step::kRename, result.status),
                     result.status, log);
  }
  if (result.name_after != name) {
    return Failed(staff, Step::kRename,
                  "Jira ответила, что изменила имя учётной записи " + S(staff.AdLogin) +
                      ", но оно осталось прежним: измените его вручную",
                  result.status, log);
  }
  return {staff, Step::kRename, Result::kDone, "", std::nullopt, result.status};
}

// Held back, not forgotten: each one an error, and so an open problem that
// a later run takes up. Returns whether nothing is left of the decision.
bool HoldRemovals(const StaffInfo& staff, Decision& d, tools::logger::Logger& log,
                  std::vector<Outcome>& outcomes) {
  for (const std::string& group : d.leave) {
    outcomes.push_back(
        Failed(staff, Step::kUngroup, HeldLeaveText(staff.AdLogin, group), 0, log));
    outcomes.back().group = group;
  }
  d.leave.clear();
  for (const std::string& login : d.switch_off) {
    outcomes.push_back(Failed(staff, Step::kDeactivate, HeldSwitchOffText(login), 0, log));
  }
  d.switch_off.clear();
  return d.verdict == Verdict::kSwitchOff;
}

// A new account: its letter promised first, so that a lost answer, or a run
// that ends right after, still leaves the letter owed; then the account,
// the letter and the memberships.
void Create(const StaffInfo& staff, const Decision& d, Letters* letters,
            tools::logger::Logger& log, StaffServices& services, std::vector<Outcome>& outcomes) {
  if (letters && d.letter) {
    if (auto failed = letters->book.PromiseLetter(staff)) {
      outcomes.push_back(Failed(staff, Step::kCreate,
                                "Учётная запись " + S(staff.AdLogin) +
                                    " не создана: не удалось записать положенное ей письмо\n" +
                                    failed->text,
                                0, log));
      return;
    }
  }
  DirectoryResult created = services.directory().CreateAccount(staff);
  if (!created.ok()) {
    // No account: nothing more can be done for the person now.
    outcomes.push_back(Failed(staff, Step::kCreate,
                              "Учётная запись " + S(staff.AdLogin) + " не создана" +
                                  (created.reason.empty() ? "" : ": " + created.reason) + "\n" +
                                  created.error->text + "\n" +
                                  RequestAdvice(Step::kCreate, created.status),
                              created.status, log));
    return;
  }
  outcomes.push_back({staff, Step::kCreate, Result::kDone, "", std::nullopt, created.status});
  // Before anything that can fail after it.
  log.LogOutput("Учётная запись " + S(staff.AdLogin) + " создана", kPrefix);
  if (d.letter && letters) {
    letters->book.AccountSeen(staff.AdLogin, staff.Email);
    outcomes.push_back(SendOwedLetter(staff, *letters, services.mailer(), log));
  } else if (d.letter) {
    outcomes.push_back(
        JudgeStep(staff, Step::kEmail, "", services.mailer().SendWelcome(staff), 0, log));
  }
  ChangeGroups(staff, d, {}, log, services.directory(), outcomes);
}

// What `d` asks for, done.
void ApplyDecision(const Person& person, const Seen& seen, Decision d, const DecideRules& rules,
                   Letters* letters, tools::logger::Logger& log, StaffServices& services,
                   std::vector<Outcome>& outcomes) {
  const StaffInfo& staff = person.deciding().staff;
  Directory& directory = services.directory();
  // Errors beside what is done (an account a colleague holds).
  for (const std::string& error : d.errors) {
    outcomes.push_back(Failed(staff, d.step, error, 0, log));
  }
  if (rules.hold_removals && HoldRemovals(staff, d, log, outcomes)) return;
  switch (d.verdict) {
    case Verdict::kError:
      outcomes.push_back(Failed(staff, d.step, d.text, 0, log));
      break;
    case Verdict::kAlreadySo:
      outcomes.push_back(AlreadySo(staff, d.step, "", d.text, log));
      break;
    case Verdict::kSwitchOff:
      for (const std::string& login : d.switch_off) {
        outcomes.push_back(Switch(staff, login, false, log, directory));
        if (LoginKey(login) != LoginKey(staff.AdLogin)) outcomes.back().group = login;
      }
      break;
    case Verdict::kSwitchOn:
      outcomes.push_back(Switch(staff, staff.AdLogin, true, log, directory));
      if (outcomes.back().result != Result::kDone) break;
      if (!d.rename_to.empty()) outcomes.push_back(Rename(staff, d.rename_to, log, directory));
      ChangeGroups(staff, d, seen.account->groups, log, directory, outcomes);
      break;
    case Verdict::kKeep:
      outcomes.push_back(AlreadySo(
          staff, Step::kCreate, "",
          "Учётная запись " + S(staff.AdLogin) + " уже есть в Jira: не создаём, письмо не отправляем",
          log));
      if (!d.rename_to.empty()) outcomes.push_back(Rename(staff, d.rename_to, log, directory));
      ChangeGroups(staff, d, seen.account->groups, log, directory, outcomes);
      break;
    case Verdict::kCreate:
      Create(staff, d, letters, log, services, outcomes);
      break;
  }
}

bool TakesAway(const Decision& d) {
  return !d.switch_off.empty() || !d.leave.empty();
}

bool SameEntry(const PlanEntry& a, const PlanEntry& b) {
  return a.action == b.action && a.join == b.join && a.leave == b.leave && a.text == b.text &&
         a.errors == b.errors && a.switch_off == b.switch_off && a.rename == b.rename;
}

}  // namespace

std::vector<Outcome> ApplyPerson(const PersonPlan& plan, const DecideRules& rules,
                                 Letters* letters, tools::logger::Logger& log,
                                 StaffServices& services) {
  const Person& person = *plan.person;
  const StaffInfo& staff = person.deciding().staff;
  if (!plan.read.seen) {
    return {JudgeStep(staff, Step::kRead, "", plan.read.error, plan.read.status, log)};
  }
  std::vector<Outcome> outcomes = {ReadOutcome(staff, plan.read)};
  if (plan.decision.verdict == Verdict::kKeep && !plan.entry.Changes() &&
      plan.entry.errors.empty()) {
    // In step: one record, not one per group, for a company of thousands.
    outcomes.push_back(AlreadySo(staff, Step::kCreate, "",
                                 "Учётная запись " + S(staff.AdLogin) +
                                     " уже есть в Jira, во всех своих группах: ничего не меняем",
                                 log));
    return outcomes;
  }
  Seen seen = *plan.read.seen;
  Decision d = plan.decision;
  // What is taken away is taken on a read made just before: an
  // administrator may have changed the account since the plan read it.
  if (TakesAway(d) && !rules.hold_removals) {
    // A dismissal's read searches by e-mail, so that an account the lists
    // showed with the person's e-mail is checked anew as well.
    PersonRead fresh = ReadPerson(person, services.directory());
    if (!fresh.seen) {
      outcomes.push_back(JudgeStep(staff, Step::kRead, "", fresh.error, fresh.status, log));
      return outcomes;
    }
    Decision again = Decide(person, *fresh.seen, rules);
    const PlanEntry now = EntryOf(person, *fresh.seen, again);
    if (!SameEntry(EntryOf(person, seen, d), now)) {
      std::string line = PlanLine(now);
      line.erase(0, ("План: " + now.login + ": ").size());
      log.LogOutput("Учётная запись " + S(staff.AdLogin) +
                        " изменилась в Jira после чтения, решаем заново: " + line,
                    kPrefix);
      d = std::move(again);
    }
    seen = std::move(*fresh.seen);
  }
  ApplyDecision(person, seen, std::move(d), rules, letters, log, services, outcomes);
  return outcomes;
}

std::vector<Outcome> ApplyLetter(const LetterPlan& plan, Letters& letters,
                                 tools::logger::Logger& log, StaffServices& services) {
  using Kind = LetterPlan::Kind;
  const OwedLetter& letter = *plan.letter;
  const StaffInfo& staff = plan.staff;
  switch (plan.kind) {
    case Kind::kGiveUp:
    case Kind::kInterrupted:
      letters.book.DropLetter(letter.login, letter.email);
      return {Failed(staff, Step::kEmail, plan.entry.errors.front(), 0, log)};
    case Kind::kReadFailed:
      return {JudgeStep(staff, Step::kRead, "", plan.read.error, plan.read.status, log)};
    case Kind::kWait:
      return {};
    case Kind::kDrop:
      letters.book.DropLetter(letter.login, letter.email);
      log.LogOutput(plan.entry.text, kPrefix);
      return {{staff, Step::kEmail, Result::kAlreadySo, "", std::nullopt, 0}};
    case Kind::kSend:
      break;
  }
  letters.book.AccountSeen(letter.login, letter.email);
  return {SendOwedLetter(staff, letters, services.mailer(), log)};
}

std::vector<Outcome> ShowEntry(const StaffInfo& staff, Step step, const PlanEntry& entry,
                               tools::logger::Logger& log) {
  log.LogOutput(PlanLine(entry), kPrefix, !entry.errors.empty());
  std::vector<Outcome> outcomes;
  for (const std::string& error : entry.errors) {
    outcomes.push_back({staff, step, Result::kFailed, "", Error{error}, 0});
  }
  return outcomes;
}

std::vector<Outcome> HandlePerson(const Person& person, const DecideRules& rules,
                                  Letters* letters, tools::logger::Logger& log,
                                  StaffServices& services) {
  PersonPlan plan = PlanPerson(person, ReadPerson(person, services.directory()), rules,
                               letters ? &letters->book : nullptr);
  return ApplyPerson(plan, rules, letters, log, services);
}

}  // namespace jss::app
