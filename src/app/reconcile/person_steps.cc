/*
 * Carries one person from a read of the account to the outcomes of what was done. ReadPerson asks
 * the directory, HandlePerson gives what it saw to Decide, and ApplyDecision turns the decision
 * into requests and outcomes. PlanOf puts such a decision into a plan entry without sending a
 * request, and PlanLine and PlanTotals put entries into words and counts. Refused requests come
 * back as outcomes, so the caller learns of them from the returned list.
 */
#include "app/reconcile/person_steps.h"

#include <algorithm>
#include <string>

#include "app/rows/staff_steps.h"
#include "config/maping.h"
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

// Status 0, as the outcome rests on what was read before and not on a request of its own.
Outcome AlreadySo(const StaffInfo& staff, Step step, std::string_view group,
                  const std::string& text, tools::logger::Logger& log) {
  log.LogOutput(text, kPrefix);
  return {staff, step, Result::kAlreadySo, std::string(group), std::nullopt, 0};
}

// For failures whose text is put together here; they go through JudgeStep just as the errors of
// requests do. Callers pass status 0 when no request was made.
Outcome Failed(const StaffInfo& staff, Step step, const std::string& text, int status,
               tools::logger::Logger& log) {
  return JudgeStep(staff, step, "", Error{text}, status, log);
}

// Compares exactly, letter case included, unlike logins.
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
  // One new membership makes the whole step done. For "a,b" with a known and b added the result is
  // kDone; with both known it is kAlreadySo and the status stays 0, as nothing was asked.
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
    // If this read shows no account, or the account without the group, the first refusal stands
    // and is what gets reported.
    const AccountLookup again = directory.FindAccount(login);
    if (again.account && Has(again.account->groups, piece)) {
      already(piece);
      continue;
    }
    // The outcome names the whole list, not just the refused piece. Groups added before it stay
    // added, and a later run finds them among the known ones.
    return JudgeStep(staff, Step::kGroup, groups, std::move(added.error), added.status, log);
  }
  return {staff,     Step::kGroup, added_now ? Result::kDone : Result::kAlreadySo,
          S(groups), std::nullopt, status};
}

// The memberships of `d`: those to join, then those to leave.
void ChangeGroups(const StaffInfo& staff, const Decision& d, const std::vector<std::string>& known,
                  tools::logger::Logger& log, Directory& directory,
                  std::vector<Outcome>& outcomes) {
  // Each entry gives one outcome, and a refusal does not stop the entries after it or the
  // removals. `known` spares needless joins only; removals are asked for without looking at it.
  for (const std::string& groups : d.join) {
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
  // An error outcome can therefore carry the status of a request that succeeded. It also keeps
  // ApplyDecision from touching the groups of an account that stayed switched off.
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

}  // namespace

DecideRules RulesOf(const config::GlobalConf& g) {
  // Built once, on the first call, and static because the rules hold a pointer to it and may be
  // copied and kept after this function returns. Departments that share a group give one entry.
  static const std::set<std::string, std::less<>> table_groups = [] {
    std::set<std::string, std::less<>> groups;
    for (const auto& [guid, group] : config::DepartmentsJira) groups.insert(group);
    return groups;
  }();
  DecideRules rules;
  rules.default_groups = g.ProcessUsers.DefaultGroups;
  rules.send_letter = g.SendEmail.SendEmailToNew;
  rules.move_departments = g.MoveDepartments;
  rules.reactivate_rehired = g.ReactivateRehired;
  rules.table_groups = &table_groups;
  return rules;
}

PersonRead ReadPerson(const Person& person, tools::logger::Logger& log, Directory& directory) {
  const StaffInfo& staff = person.deciding().staff;
  PersonRead out;
  AccountLookup found = directory.FindAccount(staff.AdLogin);
  // A missing account is a valid answer and goes on to the decision. Any other failure leaves
  // `seen` empty, which HandlePerson takes as the sign to decide nothing.
  if (!found.ok() && !found.not_found()) {
    out.read = JudgeStep(staff, Step::kRead, "", std::move(found.error), found.status, log);
    return out;
  }
  Seen seen;
  seen.account = std::move(found.account);
  // The account has to be in `seen` by now, since the need for a search is judged from it.
  if (NeedsEmailSearch(person, seen)) {
    atlassian::AccountSearch search = directory.FindAccountsByEmail(staff.Email);
    // A failed search fails the whole read even though the account lookup worked, so that no
    // decision is made from half the picture.
    if (!search.ok()) {
      out.read = JudgeStep(staff, Step::kRead, "", std::move(search.error), search.status, log);
      return out;
    }
    seen.same_email = std::move(search.accounts);
  }
  // The status is that of the account lookup, so for a missing account a done read carries the
  // status of the not-found answer.
  out.read = {staff, Step::kRead, Result::kDone, "", std::nullopt, found.status};
  out.seen = std::move(seen);
  return out;
}

std::vector<Outcome> HandlePerson(const Person& person, const DecideRules& rules, Letters* letters,
                                  tools::logger::Logger& log, StaffServices& services,
                                  const PersonRead* earlier) {
  // An earlier read is used as it stands, even a failed one: the person is then not asked about
  // again, and the failure is the one outcome.
  PersonRead read = earlier ? *earlier : ReadPerson(person, log, services.directory());
  if (!read.seen) return {read.read};
  std::vector<Outcome> outcomes = {read.read};
  for (Outcome& o : ApplyDecision(person, *read.seen, Decide(person, *read.seen, rules), rules,
                                  letters, log, services)) {
    outcomes.push_back(std::move(o));
  }
  return outcomes;
}

// `seen` must be what the decision was made from: switching on and keeping use its account without
// checking that there is one. `letters` may be null; then no letter is booked, and the welcome for
// a new account goes straight to the mailer.
std::vector<Outcome> ApplyDecision(const Person& person, const Seen& seen, const Decision& d_in,
                                   const DecideRules& rules, Letters* letters,
                                   tools::logger::Logger& log, StaffServices& services) {
  const StaffInfo& staff = person.deciding().staff;
  Directory& directory = services.directory();
  std::vector<Outcome> outcomes;
  // A copy, because holding removals back empties `leave` and the caller's decision must stay
  // whole.
  Decision d = d_in;
  if (rules.hold_removals) {
    // Held back, not forgotten: each one an error, and so an open problem
    // that a later run takes up.
    const std::string held = ": сработала защита от массовых изменений";
    for (const std::string& group : d.leave) {
      outcomes.push_back(JudgeStep(staff, Step::kUngroup, group,
                                   Error{"Учётная запись " + S(staff.AdLogin) +
                                         " не убрана из группы " + group + held},
                                   0, log));
    }
    // Emptied so that ChangeGroups below sends no removal. Joins still go ahead: a kept account
    // with one group to join and one to leave gets the join and one error. A held switch-off ends
    // the work on the person right after this.
    d.leave.clear();
    if (d.verdict == Verdict::kSwitchOff) {
      outcomes.push_back(Failed(staff, Step::kDeactivate,
                                "Учётная запись " + S(staff.AdLogin) + " не отключена" + held, 0,
                                log));
      return outcomes;
    }
  }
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
      // Groups are changed only once the account is really on; otherwise the failed switch is the
      // last outcome and a later run can start again from it.
      if (outcomes.back().result == Result::kDone) {
        ChangeGroups(staff, d, seen.account->groups, log, directory, outcomes);
      }
      break;
    case Verdict::kKeep:
      outcomes.push_back(AlreadySo(staff, Step::kCreate, "", d.text, log));
      // A creation whose answer was lost still owes its letter.
      if (letters && rules.send_letter &&
          letters->book.LetterPromised(staff.AdLogin, staff.Email)) {
        letters->book.AccountSeen(staff.AdLogin, staff.Email);
        outcomes.push_back(SendOwedLetter(staff, *letters, services.mailer(), log));
      }
      // Runs even if the owed letter could not be sent, as the memberships do not depend on it.
      ChangeGroups(staff, d, seen.account->groups, log, directory, outcomes);
      break;
    case Verdict::kCreate: {
      // Owed before it is asked for: should the answer be lost, or the run
      // end right after, the next run still knows of the letter.
      if (letters && d.letter) {
        // Without the promise on record no creation is asked for: the account could otherwise
        // exist with nobody knowing that a letter is due.
        if (auto failed = letters->book.PromiseLetter(staff)) {
          outcomes.push_back(Failed(staff, Step::kCreate,
                                    "Учётная запись " + S(staff.AdLogin) +
                                        " не создана: не удалось записать положенное ей письмо\n" +
                                        failed->text,
                                    0, log));
          break;
        }
      }
      DirectoryResult created = directory.CreateAccount(staff);
      // The promise booked above is not taken back here, because a failure may also mean a lost
      // answer. If the account turns out to exist, the kKeep case of a later run finds the promise
      // and sends the letter.
      if (!created.ok()) {
        // No account: nothing more can be done for the person now.
        outcomes.push_back(Failed(staff, Step::kCreate,
                                  "Учётная запись " + S(staff.AdLogin) + " не создана" +
                                      (created.reason.empty() ? "" : ": " + created.reason) +
                                      "\n" + created.error->text,
                                  created.status, log));
        break;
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
      // Nothing is known of the new account's groups, so each one is asked for; those Jira gave by
      // itself are caught by the second look in AddMissingGroups.
      ChangeGroups(staff, d, {}, log, directory, outcomes);
      break;
    }
  }
  return outcomes;
}

// Has to follow the same rules as ApplyDecision, or the plan shown would differ from the work
// done. It takes no DecideRules, so removals are listed whether or not hold_removals would keep
// them back.
PlanEntry PlanOf(const Person& person, const Seen& seen, const Decision& d) {
  PlanEntry e;
  e.login = S(person.deciding().staff.AdLogin);
  // Empty for a creation, as ApplyDecision passes no known groups there either.
  const std::vector<std::string> known =
      seen.account && d.verdict != Verdict::kCreate ? seen.account->groups
                                                    : std::vector<std::string>{};
  for (const std::string& groups : d.join) {
    // Split into single groups, since one entry of `join` may hold several: "a,b" with b already
    // held leaves just a in the plan.
    for (const std::string_view piece : tools::text::SplitAt(groups, ',')) {
      if (!Has(known, std::string(piece))) e.join.emplace_back(piece);
    }
  }
  e.leave = d.leave;
  e.letter = d.letter;
  switch (d.verdict) {
    case Verdict::kCreate:
      e.action = "create";
      break;
    case Verdict::kSwitchOff:
      e.action = "switchOff";
      break;
    case Verdict::kSwitchOn:
      e.action = "switchOn";
      break;
    case Verdict::kKeep:
      // Judged after the known groups were dropped: an account kept with one group to join that it
      // already has counts as "nothing", not "keep".
      e.action = e.join.empty() && e.leave.empty() ? "nothing" : "keep";
      if (e.action == "nothing") e.text = "учётная запись в порядке";
      break;
    case Verdict::kAlreadySo:
      e.action = "nothing";
      e.text = d.text;
      break;
    case Verdict::kError:
      e.action = "error";
      e.text = d.text;
      break;
  }
  return e;
}

// The action words must match those PlanOf sets and PlanTotals counts. "keep" has no phrase of its
// own, and the line still says something because PlanOf uses it only when a group change is left.
// A creation with a letter and groups a and b reads "создать учётную запись, отправить письмо,
// добавить в группы a, b".
std::string PlanLine(const PlanEntry& e) {
  std::string what;
  auto add = [&what](const std::string& part) {
    if (!what.empty()) what += ", ";
    what += part;
  };
  auto list = [](const std::vector<std::string>& groups) {
    std::string out;
    for (const std::string& g : groups) out += (out.empty() ? "" : ", ") + g;
    return out;
  };
  if (e.action == "error") return "План: " + e.login + ": ошибка: " + e.text;
  if (e.action == "nothing") return "План: " + e.login + ": ничего не менять (" + e.text + ")";
  if (e.action == "create") {
    add("создать учётную запись");
    if (e.letter) add("отправить письмо");
  }
  if (e.action == "switchOff") add("отключить учётную запись");
  if (e.action == "switchOn") add("включить учётную запись");
  if (!e.join.empty()) add("добавить в группы " + list(e.join));
  if (!e.leave.empty()) add("убрать из групп " + list(e.leave));
  return "План: " + e.login + ": " + what;
}

// Actions are counted by person, groups by membership, and "keep" shows up only through its
// groups. A creation with two groups, a kept account leaving one and an unchanged account give:
// создать 1, добавить в группы 2, убрать из групп 1, без изменений 1.
std::string PlanTotals(const std::vector<PlanEntry>& plan) {
  size_t create = 0, off = 0, on = 0, join = 0, leave = 0, nothing = 0, errors = 0;
  for (const PlanEntry& e : plan) {
    // A comparison adds 1 when true and 0 when false, so an entry raises at most one of the action
    // counts.
    create += e.action == "create";
    off += e.action == "switchOff";
    on += e.action == "switchOn";
    nothing += e.action == "nothing";
    errors += e.action == "error";
    join += e.join.size();
    leave += e.leave.size();
  }
  return "План: создать " + std::to_string(create) + ", отключить " + std::to_string(off) +
         ", включить " + std::to_string(on) + ", добавить в группы " + std::to_string(join) +
         ", убрать из групп " + std::to_string(leave) + ", без изменений " +
         std::to_string(nothing) + ", ошибок " + std::to_string(errors);
}

}  // namespace jss::app
