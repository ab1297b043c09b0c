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

std::vector<PlanEntry> Plan::Entries() const {
  std::vector<PlanEntry> out;
  out.reserve(newcomers.size() + dismissed.size() + letters.size());
  for (const auto* phase : {&newcomers, &dismissed}) {
    for (const PersonPlan& p : *phase) out.push_back(p.entry);
  }
  for (const LetterPlan& l : letters) out.push_back(l.entry);
  return out;
}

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
  const std::vector<std::string> known =
      seen.account && d.verdict != Verdict::kCreate ? seen.account->groups
                                                    : std::vector<std::string>{};
  for (const std::string_view groups : d.join) {
    for (const std::string_view piece : tools::text::SplitAt(groups, ',')) {
      if (!Has(known, piece) && !Has(e.join, piece)) e.join.emplace_back(piece);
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
      e.action = e.join.empty() && e.leave.empty() ? "nothing" : "keep";
      if (e.action == "nothing") e.text = "учётная запись в порядке";
      break;
    case Verdict::kAlreadySo:
      e.action = "nothing";
      e.text = d.text;
      break;
    case Verdict::kError:
      e.action = "error";
      e.errors = {d.text};
      break;
  }
  return e;
}

PersonPlan PlanPerson(const Person& person, PersonRead read, const DecideRules& rules,
                      const StateBook* book) {
  PersonPlan plan;
  plan.person = &person;
  plan.read = std::move(read);
  if (!plan.read.seen) {
    plan.entry.login = S(person.deciding().staff.AdLogin);
    plan.entry.action = "error";
    plan.entry.errors = {plan.read.error ? plan.read.error->text : ""};
    return plan;
  }
  plan.decision = Decide(person, *plan.read.seen, rules);
  plan.entry = EntryOf(person, *plan.read.seen, plan.decision);
  const StaffInfo& staff = person.deciding().staff;
  // A creation whose answer was lost still owes its letter.
  if (plan.decision.verdict == Verdict::kKeep && book && rules.send_letter &&
      book->LetterPromised(staff.AdLogin, staff.Email) &&
      !book->LetterSent(staff.AdLogin, staff.Email)) {
    if (book->SendInterrupted(staff.AdLogin, staff.Email)) {
      plan.entry.errors.push_back(InterruptedLetterText(staff.AdLogin, staff.Email));
      return plan;
    }
    plan.entry.owed_letter = true;
    if (plan.entry.action == "nothing") {
      plan.entry.action = "keep";
      plan.entry.text.clear();
    }
  }
  // Nothing will be done on the account: what was read of it is not kept
  // (a company in step is most of a full reconciliation).
  if (!plan.entry.Changes() && plan.entry.errors.empty()) *plan.read.seen = Seen{};
  return plan;
}

bool LetterOverdue(int64_t owed_days, int64_t letter_days) {
  return owed_days > letter_days;
}

LetterPlan PlanLetter(const OwedLetter& letter, int64_t owed_days, int64_t letter_days,
                      PersonRead read) {
  LetterPlan plan;
  plan.letter = &letter;
  plan.staff = {letter.department, letter.full_name, letter.name, letter.login, letter.email, true};
  plan.owed_days = owed_days;
  plan.read = std::move(read);
  PlanEntry& e = plan.entry;
  e.login = letter.login;
  if (LetterOverdue(owed_days, letter_days)) {
    plan.kind = LetterPlan::Kind::kGiveUp;
    e.action = "error";
    e.errors = {"Приветственное письмо для " + letter.login + " (" + letter.email +
                ") не отправлено за " + std::to_string(owed_days) +
                " дн.: больше не пытаемся, отправьте его вручную"};
  } else if (!plan.read.seen) {
    plan.kind = LetterPlan::Kind::kReadFailed;
    e.action = "error";
    e.errors = {plan.read.error ? plan.read.error->text : ""};
  } else if (const auto& account = plan.read.seen->account;
             !account || LoginKey(account->email) != LoginKey(letter.email)) {
    // The creation never happened, or the login is somebody else's now.
    plan.kind = LetterPlan::Kind::kDrop;
    e.action = "nothing";
    e.text = "Учётной записи " + letter.login + " с адресом " + letter.email +
             " в Jira нет: письмо не положено";
  } else if (letter.sending) {
    plan.kind = LetterPlan::Kind::kSend;  // which finds it handed over already
    e.action = "error";
    e.errors = {InterruptedLetterText(letter.login, letter.email)};
  } else {
    plan.kind = LetterPlan::Kind::kSend;
    e.action = "letter";
    e.text = letter.email;
  }
  return plan;
}

std::string PlanLine(const PlanEntry& e) {
  std::vector<std::string> parts;
  if (e.action == "create") {
    parts.push_back("создать учётную запись");
    if (e.letter) parts.push_back("отправить письмо");
  }
  if (e.action == "switchOff" && !e.held) parts.push_back("отключить учётную запись");
  if (e.action == "switchOn") parts.push_back("включить учётную запись");
  if (e.action == "letter") parts.push_back("отправить положенное письмо (" + e.text + ")");
  if (e.owed_letter) parts.push_back("отправить положенное письмо");
  if (!e.join.empty()) parts.push_back("добавить в группы " + Listed(e.join));
  if (!e.leave.empty() && !e.held) parts.push_back("убрать из групп " + Listed(e.leave));
  std::string line = "План: " + e.login + ": ";
  if (parts.empty() && e.errors.empty()) return line + "ничего не менять (" + e.text + ")";
  for (size_t i = 0; i < parts.size(); ++i) line += (i ? ", " : "") + parts[i];
  if (!e.errors.empty()) {
    line += parts.empty() ? "ошибка: " : "; ошибка: ";
    for (size_t i = 0; i < e.errors.size(); ++i) line += (i ? "; " : "") + e.errors[i];
  }
  return line;
}

std::string PlanTotalsText(const std::vector<PlanEntry>& plan) {
  const PlanTotals t = CountPlan(plan);
  return "План по людям (всего " + std::to_string(t.people) + "): создать учётную запись - " +
         std::to_string(t.create) + ", отключить - " + std::to_string(t.switch_off) +
         ", включить - " + std::to_string(t.switch_on) + ", добавить в группы - " +
         std::to_string(t.join) + ", убрать из групп - " + std::to_string(t.leave) +
         ", отправить положенное письмо - " + std::to_string(t.letters) +
         ", без изменений - " + std::to_string(t.nothing) + ", отложено защитой - " +
         std::to_string(t.held) + ", с ошибками - " + std::to_string(t.errors);
}

}  // namespace jss::app
