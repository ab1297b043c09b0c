#include "app/reconcile/decide.h"

#include <algorithm>

#include "config/maping.h"
#include "tools/text/split.h"
#include "tools/text/utf8.h"

namespace jss::app {
namespace {

std::string S(std::string_view v) {
  return std::string(v);
}

bool SameEmail(std::string_view a, std::string_view b) {
  return tools::text::ToLower(a) == tools::text::ToLower(b);
}

Decision Refused(Step step, std::string text) {
  Decision d;
  d.verdict = Verdict::kError;
  d.step = step;
  d.text = std::move(text);
  return d;
}

Decision AlreadySo(Step step, std::string text) {
  Decision d;
  d.verdict = Verdict::kAlreadySo;
  d.step = step;
  d.text = std::move(text);
  return d;
}

// The table's groups the account holds besides the department's own and
// the default groups: what a move takes away.
std::vector<std::string> OtherDepartments(const atlassian::Account& account,
                                          std::string_view department, const DecideRules& rules) {
  std::vector<std::string> leave;
  if (!rules.move_departments || !rules.table_groups) return leave;
  std::vector<std::string_view> defaults = tools::text::SplitAt(rules.default_groups, ',');
  for (const std::string& g : account.groups) {
    if (g == department || !rules.table_groups->contains(g)) continue;
    if (std::find(defaults.begin(), defaults.end(), g) != defaults.end()) continue;
    leave.push_back(g);
  }
  return leave;
}

}  // namespace

DecideRules RulesOf(const config::GlobalConf& g) {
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

bool NeedsRead(const Person& person) {
  const StaffRow& d = person.deciding();
  return !person.Conflict() && (!d.at_work || d.known_department);
}

bool NeedsEmailSearch(const Person& person, const Seen& seen) {
  return person.deciding().at_work && !seen.account && !person.Conflict();
}

Decision Decide(const Person& person, const Seen& seen, const DecideRules& rules) {
  const StaffRow& d = person.deciding();
  const StaffInfo& staff = d.staff;
  const std::string login = S(staff.AdLogin);
  const Step main_step = d.at_work ? Step::kCreate : Step::kDeactivate;

  if (auto conflict = person.Conflict()) {
    const StaffInfo& a = person.rows[conflict->first].staff;
    const StaffInfo& b = person.rows[conflict->second].staff;
    return Refused(main_step, "В файле сотрудников логин " + login + " у двух человек: " +
                                tools::csv::ToText(a) + " и " + tools::csv::ToText(b) +
                                ": в Jira ничего не меняем");
  }
  if (d.at_work && !d.known_department) {
    return Refused(Step::kCreate, "Отдела " + S(staff.Department) +
                                      " нет в таблице отделов: учётная запись " + login +
                                      " не создана");
  }
  if (seen.account && !SameEmail(seen.account->email, staff.Email)) {
    // Somebody else's account: changing it would hand it to this employee,
    // or take it away from its owner.
    return Refused(main_step, "Логин " + login + " в Jira занят учётной записью с адресом " +
                                seen.account->email + ", а не " + S(staff.Email) +
                                ": учётная запись не изменена");
  }

  if (!d.at_work) {
    if (!seen.account) {
      return AlreadySo(Step::kDeactivate, "Учётной записи " + login + " в Jira нет: отключать нечего");
    }
    if (!seen.account->active) {
      return AlreadySo(Step::kDeactivate, "Учётная запись " + login + " уже отключена");
    }
    Decision off;
    off.verdict = Verdict::kSwitchOff;
    off.step = Step::kDeactivate;
    return off;
  }

  Decision d_out;
  d_out.join = {staff.Department, rules.default_groups};
  if (!seen.account) {
    for (const atlassian::Account& other : seen.same_email) {
      if (LoginKey(other.name) == LoginKey(login)) continue;
      // One person, one account: a corrected login must not make a second.
      return Refused(Step::kCreate, "Адрес " + S(staff.Email) + " в Jira уже у учётной записи " +
                                      other.name + ": учётная запись " + login +
                                      " не создана, письмо не отправлено");
    }
    d_out.verdict = Verdict::kCreate;
    d_out.step = Step::kCreate;
    d_out.letter = rules.send_letter;
    return d_out;
  }
  d_out.leave = OtherDepartments(*seen.account, staff.Department, rules);
  if (!seen.account->active) {
    if (!rules.reactivate_rehired) {
      return Refused(Step::kCreate,
                   "Учётная запись " + login + " есть в Jira, но отключена: включите её вручную");
    }
    d_out.verdict = Verdict::kSwitchOn;
    d_out.step = Step::kActivate;
    return d_out;
  }
  d_out.verdict = Verdict::kKeep;
  d_out.step = Step::kCreate;
  return d_out;
}

}  // namespace jss::app
