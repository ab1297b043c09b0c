#include "app/reconcile/apply.h"

#include <algorithm>
#include <string>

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
    return JudgeStep(staff, Step::kGroup, groups, std::move(added.error), added.status, log);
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
        JudgeStep(staff, Step::kUngroup, group, std::move(removed.error), removed.status, log));
  }
}

// The active flag, believed only when Jira's answer shows it as asked:
// Jira before 8.3 answers a change of it with success and keeps it.
Outcome Switch(const StaffInfo& staff, bool active, tools::logger::Logger& log,
               Directory& directory) {
  const Step step = active ? Step::kActivate : Step::kDeactivate;
  atlassian::SwitchResult result = directory.SetActive(staff.AdLogin, active);
  if (!result.ok()) return JudgeStep(staff, step, "", std::move(result.error), result.status, log);
  if (result.active_after != active) {
    const std::string login = S(staff.AdLogin);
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

// Held back, not forgotten: each one an error, and so an open problem that
// a later run takes up. Returns whether nothing is left of the decision.
bool HoldRemovals(const StaffInfo& staff, Decision& d, tools::logger::Logger& log,
                  std::vector<Outcome>& outcomes) {
  const std::string held = ": сработала защита от массовых изменений";
  for (const std::string& group : d.leave) {
    outcomes.push_back(Failed(staff, Step::kUngroup,
                              "Учётная запись " + S(staff.AdLogin) + " не убрана из группы " +
                                  group + held,
                              0, log));
    outcomes.back().group = group;
  }
  d.leave.clear();
  if (d.verdict != Verdict::kSwitchOff) return false;
  outcomes.push_back(
      Failed(staff, Step::kDeactivate, "Учётная запись " + S(staff.AdLogin) + " не отключена" + held,
             0, log));
  return true;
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
                                  created.error->text,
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
  if (rules.hold_removals && HoldRemovals(staff, d, log, outcomes)) return;
  switch (d.verdict) {
    case Verdict::kError:
      outcomes.push_back(Failed(staff, d.step, d.text, 0, log));
      break;
    case Verdict::kAlreadySo:
      outcomes.push_back(AlreadySo(staff, d.step, "", d.text, log));
      break;
    case Verdict::kSwitchOff:
      outcomes.push_back(Switch(staff, false, log, directory));
      break;
    case Verdict::kSwitchOn:
      outcomes.push_back(Switch(staff, true, log, directory));
      if (outcomes.back().result == Result::kDone) {
        ChangeGroups(staff, d, seen.account->groups, log, directory, outcomes);
      }
      break;
    case Verdict::kKeep:
      outcomes.push_back(AlreadySo(
          staff, Step::kCreate, "",
          "Учётная запись " + S(staff.AdLogin) + " уже есть в Jira: не создаём, письмо не отправляем",
          log));
      // A creation whose answer was lost still owes its letter.
      if (letters && rules.send_letter &&
          letters->book.LetterPromised(staff.AdLogin, staff.Email)) {
        letters->book.AccountSeen(staff.AdLogin, staff.Email);
        outcomes.push_back(SendOwedLetter(staff, *letters, services.mailer(), log));
      }
      ChangeGroups(staff, d, seen.account->groups, log, directory, outcomes);
      break;
    case Verdict::kCreate:
      Create(staff, d, letters, log, services, outcomes);
      break;
  }
}

bool TakesAway(const Decision& d) {
  return d.verdict == Verdict::kSwitchOff || !d.leave.empty();
}

bool SameEntry(const PlanEntry& a, const PlanEntry& b) {
  return a.action == b.action && a.join == b.join && a.leave == b.leave && a.text == b.text &&
         a.errors == b.errors;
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
  const OwedLetter& letter = *plan.letter;
  const StaffInfo& staff = plan.staff;
  switch (plan.kind) {
    case LetterPlan::Kind::kGiveUp:
      letters.book.DropLetter(letter.login, letter.email);
      return {Failed(staff, Step::kEmail, plan.entry.errors.front(), 0, log)};
    case LetterPlan::Kind::kReadFailed:
      return {JudgeStep(staff, Step::kRead, "", plan.read.error, plan.read.status, log)};
    case LetterPlan::Kind::kDrop:
      letters.book.DropLetter(letter.login, letter.email);
      log.LogOutput(plan.entry.text, kPrefix);
      return {{staff, Step::kEmail, Result::kAlreadySo, "", std::nullopt, plan.read.status}};
    case LetterPlan::Kind::kSend:
      break;
  }
  letters.book.AccountSeen(letter.login, letter.email);
  return {ReadOutcome(staff, plan.read), SendOwedLetter(staff, letters, services.mailer(), log)};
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
