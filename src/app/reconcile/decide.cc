#include "app/reconcile/decide.h"

#include <algorithm>

#include "app/reconcile/advice.h"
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
  auto table_groups = std::make_shared<std::set<std::string, std::less<>>>();
  for (const auto& [guid, group] : config::DepartmentsOf(g)) table_groups->insert(group);
  DecideRules rules;
  rules.default_groups = g.ProcessUsers.DefaultGroups;
  rules.send_letter = g.SendEmail.SendEmailToNew;
  rules.move_departments = g.MoveDepartments;
  rules.reactivate_rehired = g.ReactivateRehired;
  rules.update_names = g.UpdateNames;
  rules.table_groups = std::move(table_groups);
  return rules;
}

bool NeedsRead(const Person& person) {
  const StaffRow& d = person.deciding();
  return !person.Conflict() && (!d.at_work || d.known_department);
}

bool NeedsEmailSearch(const Person& person, const Seen& seen) {
  if (person.Conflict()) return false;
  const StaffRow& d = person.deciding();
  // A newcomer whose login is somebody else's gets no account anyway.
  if (d.at_work) return !seen.account;
  // A second account with the e-mail, made or edited by hand, would keep
  // a dismissed person's access: one search per dismissal read.
  return true;
}

std::string LoginTakenText(std::string_view login, std::string_view theirs,
                           std::string_view ours) {
  return "Логин " + S(login) + " в Jira занят учётной записью с адресом " + S(theirs) +
         ", а не " + S(ours) + ": учётная запись не изменена; " + S(kLoginTakenAdvice);
}

namespace {

// The dismissed person's e-mail is that of somebody at work under another
// login (a rehire under a new login, an address given on): whose the
// accounts are is unclear, so none of them goes off.
void HoldForWorker(const StaffInfo& staff, const DecideRules& rules, Decision& out) {
  if (!rules.at_work || out.switch_off.empty()) return;
  const auto worker = rules.at_work->shared_emails.find(tools::text::ToLower(staff.Email));
  if (worker == rules.at_work->shared_emails.end() ||
      LoginKey(worker->second) == LoginKey(staff.AdLogin)) {
    return;
  }
  for (const std::string& account : out.switch_off) {
    out.errors.push_back("Учётная запись " + account + " с адресом " + S(staff.Email) +
                         " уволенного " + S(staff.AdLogin) + ": адрес " + S(staff.Email) +
                         " в файле сотрудников у работающего сотрудника " + worker->second +
                         ", её не отключаем; выясните, чей это адрес, и исправьте его в Jira "
                         "или в файле сотрудников");
  }
  out.switch_off.clear();
}

// What a dismissal takes: every account of the person that is on, the
// login's own and those with the person's e-mail, but never the account of a
// colleague at work.
Decision DecideDismissal(const StaffInfo& staff, const Seen& seen, const DecideRules& rules) {
  const std::string login = S(staff.AdLogin);
  Decision out;
  out.step = Step::kDeactivate;
  const bool own = seen.account && SameEmail(seen.account->email, staff.Email);
  if (own && seen.account->active) out.switch_off.push_back(login);
  // Somebody else's account under the login: it is left alone.
  if (seen.account && !own) out.errors.push_back(LoginTakenText(login, seen.account->email, staff.Email));
  bool others = false;
  for (const atlassian::Account& other : seen.same_email) {
    if (LoginKey(other.name) == LoginKey(login) || !SameEmail(other.email, staff.Email)) continue;
    others = true;
    if (!other.active) continue;
    if (rules.at_work && rules.at_work->logins.contains(LoginKey(other.name))) {
      out.errors.push_back("Учётная запись " + other.name + " с адресом " + S(staff.Email) +
                           " уволенного " + login + " принадлежит работающему сотруднику " +
                           other.name + ": её не отключаем; выясните, чей это адрес, и "
                           "исправьте его в Jira или в файле сотрудников");
      continue;
    }
    out.switch_off.push_back(other.name);
  }
  HoldForWorker(staff, rules, out);
  if (!out.switch_off.empty()) {
    out.verdict = Verdict::kSwitchOff;
  } else if (!out.errors.empty()) {
    out.verdict = Verdict::kError;
    out.text = out.errors.front();
    out.errors.erase(out.errors.begin());
  } else {
    out.verdict = Verdict::kAlreadySo;
    out.text = own      ? "Учётная запись " + login + " уже отключена"
               : others ? "Учётные записи с адресом " + S(staff.Email) + " уже отключены"
                        : "Учётной записи " + login + " в Jira нет: отключать нечего";
  }
  return out;
}

// What a person at work is owed: an account (the first for the e-mail), or
// the memberships, the move, the name and, for a rehire, the active flag.
Decision DecideAtWork(const StaffInfo& staff, const Seen& seen, const DecideRules& rules) {
  const std::string login = S(staff.AdLogin);
  Decision out;
  out.join = {staff.Department, rules.default_groups};
  if (!seen.account) {
    for (const atlassian::Account& other : seen.same_email) {
      if (LoginKey(other.name) == LoginKey(login)) continue;
      // One person, one account: a corrected login must not make a second.
      return Refused(Step::kCreate,
                     "Адрес " + S(staff.Email) + " в Jira уже у учётной записи " + other.name +
                         ": учётная запись " + login +
                         " не создана, письмо не отправлено; переименуйте учётную запись " +
                         other.name + " в Jira в " + login +
                         " или исправьте логин в файле сотрудников");
    }
    out.verdict = Verdict::kCreate;
    out.step = Step::kCreate;
    out.letter = rules.send_letter;
    return out;
  }
  out.leave = OtherDepartments(*seen.account, staff.Department, rules);
  if (rules.update_names && seen.account->display_name != staff.StaffFullName) {
    out.rename_to = S(staff.StaffFullName);
  }
  if (!seen.account->active) {
    if (!rules.reactivate_rehired) {
      return Refused(Step::kCreate,
                     "Учётная запись " + login + " есть в Jira, но отключена; " +
                         S(kRehireAdvice));
    }
    out.verdict = Verdict::kSwitchOn;
    out.step = Step::kActivate;
    return out;
  }
  out.verdict = Verdict::kKeep;
  out.step = Step::kCreate;
  return out;
}

}  // namespace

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
                                ": в Jira ничего не меняем; " + S(kTwoPeopleAdvice));
  }
  if (d.at_work && !d.known_department) {
    return Refused(Step::kCreate, "Отдела " + S(staff.Department) +
                                      " нет в таблице отделов: учётная запись " + login +
                                      " не создана; " + S(kUnknownDepartmentAdvice));
  }
  if (!d.at_work) return DecideDismissal(staff, seen, rules);
  if (seen.account && !SameEmail(seen.account->email, staff.Email)) {
    // Somebody else's account: changing it would hand it to this employee.
    return Refused(main_step, LoginTakenText(login, seen.account->email, staff.Email));
  }
  return DecideAtWork(staff, seen, rules);
}

}  // namespace jss::app
