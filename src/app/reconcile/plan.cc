/*
 * Turns what was read of each account, and the decision made from it, into plan entries, and words
 * those entries for the log. PlanPerson calls Decide after a successful read, and EntryOf sets the
 * decision against the groups the account already has. PlanLetter judges a letter owed from an
 * earlier run and relies on the person's own plan when there is one, so people are planned before
 * letters, and ForgetWhatIsNotNeeded comes after both. The plans keep pointers to the Person and
 * OwedLetter objects they were made from, which must outlive them.
 */
#include "app/reconcile/plan.h"

#include <algorithm>

#include "app/state/letters.h"
#include "tools/text/split.h"

namespace jss::app {
namespace {

std::string S(std::string_view v) {
  return std::string(v);
}

bool Has(const std::vector<std::string>& groups, std::string_view group) {
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

std::string Listed(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

}  // namespace

// Copies, so the plan stays usable. Newcomers, dismissed, letters is also the order in which
// RunPhases works through the plan.
std::vector<PlanEntry> Plan::Entries() const {
  std::vector<PlanEntry> out;
  out.reserve(newcomers.size() + dismissed.size() + letters.size());
  for (const auto* phase : {&newcomers, &dismissed}) {
    for (const PersonPlan& p : *phase) out.push_back(p.entry);
  }
  for (const LetterPlan& l : letters) out.push_back(l.entry);
  return out;
}

// Leaves the plan's own entries moved from, with unspecified strings. RunPhases still reads them,
// so it has to be finished first.
std::vector<PlanEntry> Plan::TakeEntries() {
  std::vector<PlanEntry> out;
  out.reserve(newcomers.size() + dismissed.size() + letters.size());
  for (auto* phase : {&newcomers, &dismissed}) {
    for (PersonPlan& p : *phase) out.push_back(std::move(p.entry));
  }
  for (LetterPlan& l : letters) out.push_back(std::move(l.entry));
  return out;
}

PlanEntry EntryOf(const Person& person, const Seen& seen, const Decision& d) {
  PlanEntry e;
  e.login = S(person.deciding().staff.AdLogin);
  // A creation starts from no groups at all, so every group asked for is listed; otherwise the
  // groups the account is in are left out below.
  const std::vector<std::string> known =
      seen.account && d.verdict != Verdict::kCreate ? seen.account->groups
                                                    : std::vector<std::string>{};
  for (const std::string_view groups : d.join) {
    // One item of `join` may itself be a comma-separated list. With the items "A,B" and "B,C" and
    // an account already in B, the entry gets A and C; the second test keeps a group named twice
    // from being listed twice.
    for (const std::string_view piece : tools::text::SplitAt(groups, ',')) {
      if (!Has(known, piece) && !Has(e.join, piece)) e.join.emplace_back(piece);
    }
  }
  e.leave = d.leave;
  e.letter = d.letter;
  e.switch_off = d.switch_off;
  e.rename = d.rename_to;
  e.errors = d.errors;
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
      // An account that stays on counts as a change only when a group or the name differs.
      // Otherwise the action turns into "nothing", and PlanLine gives the text set here as the
      // reason.
      e.action = e.join.empty() && e.leave.empty() && e.rename.empty() ? "nothing" : "keep";
      if (e.action == "nothing") e.text = "учётная запись в порядке";
      break;
    case Verdict::kAlreadySo:
      e.action = "nothing";
      e.text = d.text;
      break;
    case Verdict::kError:
      e.action = "error";
      // The error behind the verdict goes in front of any others the decision gathered, so it is
      // the first one printed.
      e.errors.insert(e.errors.begin(), d.text);
      break;
  }
  return e;
}

PersonPlan PlanPerson(const Person& person, PersonRead read, const DecideRules& rules,
                      const StateBook* book) {
  PersonPlan plan;
  plan.person = &person;
  plan.read = std::move(read);
  // Without a read there is nothing to decide on, so `decision` keeps its defaults and must not be
  // used. The error text is empty when the read carries no error, as when a stop kept it from
  // starting.
  if (!plan.read.seen) {
    plan.entry.login = S(person.deciding().staff.AdLogin);
    plan.entry.action = "error";
    plan.entry.errors = {plan.read.error ? plan.read.error->text : ""};
    return plan;
  }
  plan.decision = Decide(person, *plan.read.seen, rules);
  plan.entry = EntryOf(person, *plan.read.seen, plan.decision);
  // Never two letters to one address, whatever the login.
  const StaffInfo& staff = person.deciding().staff;
  // The flag is cleared in the decision and in the entry together, so that the plan's line and the
  // steps made from the decision agree. Without a book there is no record to ask, and the letter
  // stands.
  if (plan.decision.letter && book && book->LetterSentTo(staff.Email)) {
    plan.decision.letter = plan.entry.letter = false;
  }
  return plan;
}

// Has to run after PlanLetter: Forget leaves a `seen` without an account, and Hold would take that
// for an account that does not exist and drop a letter still owed. Entries with errors keep their
// read.
void ForgetWhatIsNotNeeded(PersonPlan& plan) {
  // Nothing will be done on the account: what was read of it is not kept
  // (a company in step is most of a full reconciliation).
  if (plan.read.seen && !plan.entry.Changes() && plan.entry.errors.empty()) Forget(plan.read);
}

// The last day still counts: with letter_days 3, a letter owed for 3 days may go out and one owed
// for 4 may not.
bool LetterOverdue(int64_t owed_days, int64_t letter_days) {
  return owed_days > letter_days;
}

bool LetterNeedsRead(const LetterSight& sight, int64_t owed_days, int64_t letter_days) {
  return !sight.person && sight.in_file && sight.at_work &&
         !LetterOverdue(owed_days, letter_days);
}

namespace {

// Why a letter that may still go out will not now, from the person's
// account; nullopt: it goes.
std::optional<std::pair<LetterPlan::Kind, std::string>> Hold(const OwedLetter& letter,
                                                             const LetterSight& sight) {
  using Kind = LetterPlan::Kind;
  const std::string owed = "Письмо для " + letter.login + " (" + letter.email + ")";
  if (sight.person) {
    const Decision& d = sight.person->decision;
    if (!sight.person->read.seen || d.verdict == Verdict::kError ||
        d.verdict == Verdict::kCreate) {
      // No account of the person's yet, or an error to clear first; a
      // creation this morning sends it.
      return std::pair{Kind::kWait, owed + " ждёт учётной записи"};
    }
  }
  // A person's failed read was already answered with kWait above, so a missing `seen` here is the
  // letter's own read. The text stays empty because PlanLetter takes the message from the read's
  // error.
  const PersonRead& read = sight.person ? sight.person->read : sight.read;
  if (!read.seen) return std::pair{Kind::kReadFailed, std::string()};
  const auto& account = read.seen->account;
  if (!account || LoginKey(account->email) != LoginKey(letter.email)) {
    // The creation never happened, or the login is somebody else's now.
    return std::pair{Kind::kDrop, "Учётной записи " + letter.login + " с адресом " +
                                      letter.email + " в Jira нет: письмо не положено"};
  }
  if (!account->active) {
    return std::pair{Kind::kDrop, owed + " больше не положено: учётная запись отключена"};
  }
  return std::nullopt;
}

}  // namespace

// The first test that applies settles the kind, so their order is a rule: age comes before
// everything, then the staff file, then the account, then letters already sent to the address. An
// interrupted hand-over is thus reported only for a letter that would otherwise go out.
LetterPlan PlanLetter(const OwedLetter& letter, int64_t owed_days, int64_t letter_days,
                      LetterSight sight, const StateBook& book) {
  using Kind = LetterPlan::Kind;
  LetterPlan plan;
  plan.letter = &letter;
  // Filled by position, so the values must follow the order of StaffInfo's fields.
  plan.staff = {letter.department, letter.full_name, letter.name, letter.login, letter.email, true};
  plan.owed_days = owed_days;
  PlanEntry& e = plan.entry;
  e.login = letter.login;
  const std::string owed = "Письмо для " + letter.login + " (" + letter.email + ")";
  auto drop = [&](std::string why) {
    plan.kind = Kind::kDrop;
    e.action = "nothing";
    e.text = owed + " больше не положено: " + why;
  };
  if (LetterOverdue(owed_days, letter_days)) {
    plan.kind = Kind::kGiveUp;
    e.action = "error";
    e.errors = {"Приветственное письмо для " + letter.login + " (" + letter.email +
                ") не отправлено за " + std::to_string(owed_days) +
                " дн.: больше не пытаемся, отправьте его вручную"};
  } else if (!sight.in_file) {
    drop("сотрудника нет в файле сотрудников");
  } else if (!sight.at_work) {
    drop("сотрудник уволен");
  } else if (auto held = Hold(letter, sight)) {
    plan.kind = held->first;
    if (plan.kind == Kind::kReadFailed) {
      const PersonRead& read = sight.person ? sight.person->read : sight.read;
      e.action = "error";
      e.errors = {read.error ? read.error->text : ""};
    } else {
      e.action = "nothing";
      e.text = held->second;
    }
  } else if (book.LetterSentTo(letter.email)) {
    drop("на адрес " + letter.email + " письмо уже отправлялось");
  } else if (letter.sending) {
    plan.kind = Kind::kInterrupted;
    e.action = "error";
    e.errors = {InterruptedLetterText(letter.login, letter.email)};
  } else {
    plan.kind = Kind::kSend;
    e.action = "letter";
    e.text = letter.email;
  }
  // Moved last, because Hold and the error text above still use it. When the person has a plan of
  // their own, the read stays there and plan.read remains empty.
  if (!sight.person) plan.read = std::move(sight.read);
  return plan;
}

std::string PlanLine(const PlanEntry& e) {
  std::vector<std::string> parts;
  if (e.action == "create") {
    parts.push_back("создать учётную запись");
    if (e.letter) parts.push_back("отправить письмо");
  }
  // The list is tested rather than the action, so accounts to switch off are shown under any
  // verdict. The short wording is for the person's own account alone. A held entry leaves out
  // switch-offs and groups to leave, but still shows joins and a new name.
  if (!e.switch_off.empty() && !e.held) {
    parts.push_back(e.switch_off.size() == 1 && LoginKey(e.switch_off[0]) == LoginKey(e.login)
                        ? "отключить учётную запись"
                        : "отключить учётные записи " + Listed(e.switch_off));
  }
  if (e.action == "switchOn") parts.push_back("включить учётную запись");
  // For this action `text` holds the e-mail address, while for "nothing" it holds the reason.
  if (e.action == "letter") parts.push_back("отправить положенное письмо (" + e.text + ")");
  if (!e.rename.empty()) parts.push_back("изменить имя на " + e.rename);
  if (!e.join.empty()) parts.push_back("добавить в группы " + Listed(e.join));
  if (!e.leave.empty() && !e.held) parts.push_back("убрать из групп " + Listed(e.leave));
  std::string line = "План: " + e.login + ": ";
  if (parts.empty() && e.errors.empty()) return line + "ничего не менять (" + e.text + ")";
  for (size_t i = 0; i < parts.size(); ++i) line += (i ? ", " : "") + parts[i];
  // Errors follow the changes rather than replace them: "План: L: отключить учётную запись;
  // ошибка: X", or with no changes "План: L: ошибка: X; Y".
  if (!e.errors.empty()) {
    line += parts.empty() ? "ошибка: " : "; ошибка: ";
    for (size_t i = 0; i < e.errors.size(); ++i) line += (i ? "; " : "") + e.errors[i];
  }
  return line;
}

std::string PlanTotalsText(const std::vector<PlanEntry>& plan,
                           const std::optional<atlassian::Seats>& seats) {
  std::string of_seats;
  // Free seats are mentioned only when they are known and limited; with 5 left of 100 the line
  // ends in "5 из 100".
  if (seats && !seats->unlimited) {
    of_seats = "; свободных мест в лицензии Jira Software - " + std::to_string(seats->remaining) +
               " из " + std::to_string(seats->total);
  }
  const PlanTotals t = CountPlan(plan);
  return "План по людям (всего " + std::to_string(t.people) + "): создать учётную запись - " +
         std::to_string(t.create) + ", отключить - " + std::to_string(t.switch_off) +
         ", включить - " + std::to_string(t.switch_on) + ", добавить в группы - " +
         std::to_string(t.join) + ", убрать из групп - " + std::to_string(t.leave) +
         ", изменить имя - " + std::to_string(t.rename) +
         ", отправить положенное письмо - " + std::to_string(t.letters) +
         ", без изменений - " + std::to_string(t.nothing) + ", отложено защитой - " +
         std::to_string(t.held) + ", с ошибками - " + std::to_string(t.errors) + of_seats;
}

}  // namespace jss::app
