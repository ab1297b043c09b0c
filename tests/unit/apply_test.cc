// One person's turn in a reconciling run: a read first, then only what the
// decision asks for, on the right account only, each removal on a read made
// just before it.
#include "app/reconcile/apply.h"

#include <gtest/gtest.h>

#include <map>
#include <unordered_set>

#include "fake_directory.h"
#include "recording_log.h"

namespace jss::app {
namespace {

using jss::testing::FakeJira;
using jss::testing::RecordingLog;

// The capital in New@x matters: the search and the letter must carry the staff file's spelling,
// while accounts below with new@x or new@X must still count as this person's.
const StaffInfo kNew = {"it-members", "Новиков Ян", "Ян", "new", "New@x", true};
const StaffInfo kGone = {"GUID", "Ушедший Лев", "Лев", "gone", "g@x", false};

StaffRow AtWork(StaffInfo s, int32_t day, uint32_t row = 0) {
  return {s, true, true, day, row};
}
// s is a copy, so clearing Active leaves the shared constant alone. This lets kNew, which is
// active, also serve as the old dismissal row of a rehire.
StaffRow Dismissed(StaffInfo s, int32_t day, uint32_t row = 0) {
  s.Active = false;
  return {s, false, false, day, row};
}
// A person with one row; the index 0 names it as the row that decides. A person with several rows
// gives the index by hand, such as 1 for a rehire whose second row is the newer one.
Person One(StaffRow r) {
  return {{r}, 0};
}

// Turns the outcomes into one line, such as "read:done create:failed ", with a space after each
// step, the last one included, so expected strings end in a space.
std::string Results(const std::vector<Outcome>& outcomes) {
  // Indexed by the numeric value of the result, so the order here must follow the enumerators. A
  // new enumerator needs a string of its own, or the lookup in the loop reads past the end of the
  // array.
  static const char* kResults[] = {"done", "already", "failed", "not started"};
  std::string out;
  for (const Outcome& o : outcomes) {
    out += std::string(StepName(o.step)) + ":" + kResults[static_cast<int>(o.result)] + " ";
  }
  return out;
}

// One row of a table for RunCases: the person and Jira's accounts beforehand, then what must come
// out of the run. Fields are filled by position, so a case that needs a late one, such as held,
// must spell out those before it, with nullptr or {} where they don't apply.
struct Case {
  std::string name;
  Person person;
  std::vector<atlassian::Account> accounts;
  std::vector<std::string> calls;
  std::string results;
  std::vector<std::string> records;  // every record of the person's steps
  // Gets the text of a call, such as "create new", before the fake acts on it. A returned string
  // refuses the call with that text; nullopt lets it through.
  std::function<std::optional<std::string>(const std::string&)> fail = nullptr;
  std::function<void(config::GlobalConf&, FakeJira&)> setup = nullptr;
  // The account afterwards, when it must be checked: active, groups.
  std::optional<std::pair<bool, std::vector<std::string>>> after = std::nullopt;
  // The word struct is needed: the helper function AtWork above hides the type of the same name.
  struct AtWork at_work = {};  // colleagues at work
  // Accounts whose active flag must be this afterwards.
  std::map<std::string, bool> active_after = {};
  bool held = false;  // the guard against mass changes tripped
};

// Runs each case through HandlePerson against a fresh fake, settings and log, so that no case sees
// what another left behind. Calls, outcomes and log are compared whole and in order, so a request
// or a record too many fails a case just as a missing one does.
void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config::GlobalConf g;
    g.Reconcile = true;
    g.SendEmail.SendEmailToNew = true;
    g.ProcessUsers.DefaultGroups = "a,b";
    FakeJira jira;
    for (const atlassian::Account& a : c.accounts) jira.AddAccount(a);
    jira.fail = c.fail;
    if (c.setup) c.setup(g, jira);
    RecordingLog log;
    auto services = jira.Factory()(log);
    // Must come after setup: the rules are taken from the settings here, so an option a case
    // switches on, such as MoveDepartments, has to be in g by now.
    DecideRules rules = RulesOf(g);
    rules.at_work = &c.at_work;
    rules.hold_removals = c.held;
    const std::vector<Outcome> outcomes = HandlePerson(c.person, rules, nullptr, log, *services);
    EXPECT_EQ(jira.calls(), c.calls);
    EXPECT_EQ(Results(outcomes), c.results);
    EXPECT_EQ(log.lines, c.records);
    if (c.after) {
      const auto account = jira.account(std::string(c.person.deciding().staff.AdLogin));
      // A missing account ends RunCases here, because ASSERT_TRUE returns from the function: the
      // cases after this one do not run. Without it the next line would dereference an empty
      // value.
      ASSERT_TRUE(account);
      EXPECT_EQ(account->active, c.after->first);
      // The order counts: expected lists keep the groups the account had first and put joined ones
      // at the end, as in {"hr-members", "a", "it-members", "b"} for an account that began with
      // hr-members and a.
      EXPECT_EQ(account->groups, c.after->second);
    }
    for (const auto& [login, active] : c.active_after) {
      EXPECT_EQ(jira.account(login)->active, active) << login;
    }
  }
}

// A login without an account leads to a search by e-mail before anything is created, since the
// person may already have an account under another login. Where the login exists, its e-mail
// decides: the same address, letter case aside, makes it the person's own, and another one is an
// error with no request beyond the read.
TEST(ApplyTest, NewcomersAndTheirAccounts) {
  // Three groups give two group outcomes: one for the department's group and one for the default
  // groups together. In the second case it-members and b are there and a is missing, which gives
  // group:already and then group:done, since one addition is enough for done. When nothing at all
  // is missing, no group outcome appears and a single record stands for the lot.
  RunCases({
      {"no account: created, the letter, the groups",
       One(AtWork(kNew, 10)),
       {},
       {"read new", "search New@x", "create new", "email New@x", "group new it-members",
        "group new a", "group new b"},
       "read:done create:done email:done group:done group:done ",
       {"[USERS] Учётная запись new создана"}},
      {"already there, e-mail in other letter case: only the missing groups",
       One(AtWork(kNew, 10)),
       {{"new", "new@X", "Новиков Ян", true, {"it-members", "b"}}},
       {"read new", "group new a"},
       "read:done create:already group:already group:done ",
       {"[USERS] Учётная запись new уже есть в Jira: не создаём, письмо не отправляем",
        "[USERS] Пользователь new уже состоит в группе it-members",
        "[USERS] Пользователь new уже состоит в группе b"}},
      {"the login in other letter case is the same account",
       One(AtWork({"it-members", "Новиков Ян", "Ян", "NEW", "new@x", true}, 10)),
       {{"new", "new@x", "Новиков Ян", true, {"it-members", "a", "b"}}},
       {"read NEW"},
       "read:done create:already ",
       {"[USERS] Учётная запись NEW уже есть в Jira, во всех своих группах: ничего не "
        "меняем"}},
      {"a login that belongs to somebody else",
       One(AtWork(kNew, 10)),
       {{"new", "other@x", "Другой", true, {}}},
       {"read new"},
       "read:done create:failed ",
       {"[USERS][Ошибка] Логин new в Jira занят учётной записью с адресом other@x, а не New@x: "
        "учётная запись не изменена; выясните, чья это учётная запись, и исправьте "
        "адрес в Jira или в файле сотрудников"}},
      {"the e-mail already has an account under another login",
       One(AtWork(kNew, 10)),
       {{"n.ew", "new@x", "Новиков Ян", true, {}}},
       {"read new", "search New@x"},
       "read:done create:failed ",
       {"[USERS][Ошибка] Адрес New@x в Jira уже у учётной записи n.ew: учётная запись new не "
        "создана, письмо не отправлено; переименуйте учётную запись n.ew в Jira в new или "
        "исправьте логин в файле сотрудников"}},
      {"a refused creation ends the steps and names Jira's reason",
       One(AtWork(kNew, 10)),
       {},
       {"read new", "search New@x", "create new"},
       "read:done create:failed ",
       {"[USERS][Ошибка] Учётная запись new не создана: причина: занято\nзанято\nЧто делать: "
        "исправьте запись сотрудника в файле сотрудников или учётную запись в Jira, как говорит "
        "ответ Jira"},
       [](const std::string& call) -> std::optional<std::string> {
         // The refused creation leaves no account to write to or to put into groups, so neither
         // follows. The record ends with the advice that advice_test.cc expects for Step::kCreate
         // with status 400.
         if (call == "create new") return "занято";
         return std::nullopt;
       }},
      {"a refused membership that is not there ends the step",
       One(AtWork(kNew, 10)),
       {},
       {"read new", "search New@x", "create new", "email New@x", "group new it-members",
        "group new a", "read new"},
       "read:done create:done email:done group:done group:failed ",
       {"[USERS] Учётная запись new создана",
        "[USERS][Ошибка] уже в группе\nЧто делать: разберите ответ Jira выше; следующий запуск повторит этот шаг"},
       [](const std::string& call) -> std::optional<std::string> {
         // After a refusal the account is read again, to see whether the membership is there all
         // the same. Here it isn't, so the default groups fail at a and b is not tried, while
         // it-members, joined before, stays done.
         if (call == "group new a") return "уже в группе";
         return std::nullopt;
       }},
      {"a read that fails changes nothing",
       One(AtWork(kNew, 10)),
       {},
       {"read new"},
       "read:failed ",
       {"[USERS][Ошибка] нет ответа\nЧто делать: разберите ответ Jira выше; следующий запуск повторит этот шаг"},
       [](const std::string& call) -> std::optional<std::string> {
         if (call == "read new") return "нет ответа";
         return std::nullopt;
       }},
      {"a search that fails changes nothing",
       One(AtWork(kNew, 10)),
       {},
       {"read new", "search New@x"},
       "read:failed ",
       {"[USERS][Ошибка] нет ответа\nЧто делать: разберите ответ Jira выше; следующий запуск повторит этот шаг"},
       [](const std::string& call) -> std::optional<std::string> {
         // The login was read and has no account, but a creation also needs to know that the
         // e-mail is free. The failed search counts as a failure of the read step, not of the
         // creation.
         if (call.starts_with("search")) return "нет ответа";
         return std::nullopt;
       }},
  });
}

// Cases where Jira's account lags behind the staff file: it is switched off though the person is
// back, or it sits in the group of an old department. Both repairs depend on a setting,
// ReactivateRehired or MoveDepartments, and each is tried with and without it.
TEST(ApplyTest, RehiresAndMoves) {
  // Dismissed on day 5 and at work again from day 10. The index 1 makes the later row decide, so
  // the run treats the person as someone who should have an account rather than one to switch off.
  const Person rehired{{Dismissed(kNew, 5, 0), AtWork(kNew, 10, 1)}, 1};
  // Lacks it-members and b of the three groups wanted. With the switch-on allowed, one switch and
  // two additions follow the read; hr-members stays, since MoveDepartments is not set in those
  // cases.
  const atlassian::Account off{"new", "new@x", "Новиков Ян", false, {"hr-members", "a"}};
  // In a move the second read comes before the first change, and the new group is joined before
  // the old one is left, so the person is not without a department's group in between. A move held
  // back makes no removal, so its account is read once; its failed ungroup is listed ahead of
  // create:already instead of last.
  RunCases({
      {"a rehire stays an error by default",
       rehired,
       {off},
       {"read new"},
       "read:done create:failed ",
       {"[USERS][Ошибка] Учётная запись new есть в Jira, но отключена; включите её в Jira "
        "вручную или задайте reactivateRehired: true в файле настроек"}},
      {"a rehire switched on by hand is left on, and joins what it lacks",
       rehired,
       {{"new", "new@x", "Новиков Ян", true, {"it-members", "a", "b"}}},
       {"read new"},
       "read:done create:already ",
       {"[USERS] Учётная запись new уже есть в Jira, во всех своих группах: ничего не "
        "меняем"}},
      {"reactivateRehired: switched on, no letter, the missing groups",
       rehired,
       {off},
       {"read new", "switch new on", "group new it-members", "group new b"},
       "read:done activate:done group:done group:done ",
       {"[USERS] Пользователь new уже состоит в группе a"},
       nullptr,
       [](config::GlobalConf& g, FakeJira&) { g.ReactivateRehired = true; },
       std::pair<bool, std::vector<std::string>>{true, {"hr-members", "a", "it-members", "b"}}},
      {"reactivateRehired against a Jira that keeps the flag: an error, no groups",
       rehired,
       {off},
       {"read new", "switch new on"},
       "read:done activate:failed ",
       {"[USERS][Ошибка] Jira ответила, что включила учётную запись new, но она осталась "
        "отключённой (Jira до версии 8.3 не меняет поле active): включите её вручную"},
       nullptr,
       [](config::GlobalConf& g, FakeJira& jira) {
         // With ignores_active the switch request is accepted but the account stays off. Success
         // is judged by the account's flag and not by the answer alone, so the step fails and no
         // group is joined.
         g.ReactivateRehired = true;
         jira.ignores_active = true;
       }},
      {"moveDepartments: the old department's group goes, other groups stay",
       One(AtWork(kNew, 10)),
       {{"new", "new@x", "Новиков Ян", true, {"hr-members", "a", "b", "project-x"}}},
       {"read new", "read new", "group new it-members", "ungroup new hr-members"},
       "read:done create:already group:done group:already ungroup:done ",
       {"[USERS] Учётная запись new уже есть в Jira: не создаём, письмо не отправляем",
        "[USERS] Пользователь new уже состоит в группе a",
        "[USERS] Пользователь new уже состоит в группе b"},
       nullptr,
       [](config::GlobalConf& g, FakeJira&) { g.MoveDepartments = true; },
       std::pair<bool, std::vector<std::string>>{true, {"a", "b", "project-x", "it-members"}}},
      {"a move held back by the guard: the new group, no DELETE of the old",
       One(AtWork(kNew, 10)),
       {{"new", "new@x", "Новиков Ян", true, {"hr-members", "a", "b"}}},
       {"read new", "group new it-members"},
       "read:done ungroup:failed create:already group:done group:already ",
       {"[USERS][Ошибка] Учётная запись new не убрана из группы hr-members: сработала защита от "
        "массовых изменений; если так и должно быть, разрешите этот день ключом "
        "allowMassChangesOn",
        "[USERS] Учётная запись new уже есть в Jira: не создаём, письмо не отправляем",
        "[USERS] Пользователь new уже состоит в группе a",
        "[USERS] Пользователь new уже состоит в группе b"},
       nullptr,
       [](config::GlobalConf& g, FakeJira&) { g.MoveDepartments = true; },
       std::pair<bool, std::vector<std::string>>{true, {"hr-members", "a", "b", "it-members"}},
       {},
       {},
       true},
      {"moveDepartments: a department of the settings file is one of the table",
       One(AtWork(kNew, 10)),
       {{"new", "new@x", "Новиков Ян", true, {"new-members", "a", "b"}}},
       {"read new", "read new", "group new it-members", "ungroup new new-members"},
       "read:done create:already group:done group:already ungroup:done ",
       {"[USERS] Учётная запись new уже есть в Jira: не создаём, письмо не отправляем",
        "[USERS] Пользователь new уже состоит в группе a",
        "[USERS] Пользователь new уже состоит в группе b"},
       nullptr,
       [](config::GlobalConf& g, FakeJira&) {
         // new-members is recognised as a department's group because this table has it; a group
         // found in no table, such as project-x in an earlier case, is left alone.
         g.MoveDepartments = true;
         g.Departments = {{"11111111-2222-3333-4444-555555555555", "new-members"}};
       },
       std::pair<bool, std::vector<std::string>>{true, {"a", "b", "it-members"}}},
      {"moveDepartments never takes a default group away, even one in the table",
       One(AtWork(kNew, 10)),
       {{"new", "new@x", "Новиков Ян", true, {"it-members", "a", "hr-members"}}},
       {"read new"},
       "read:done create:already ",
       {"[USERS] Учётная запись new уже есть в Jira, во всех своих группах: ничего не "
        "меняем"},
       nullptr,
       [](config::GlobalConf& g, FakeJira&) {
         // hr-members is a department's group, taken away in a move case above, but here it is
         // also a default one. The default list wins, so there is nothing to remove, and the
         // second read that precedes a removal isn't made either.
         g.MoveDepartments = true;
         g.ProcessUsers.DefaultGroups = "a,hr-members";
       }},
      {"without moveDepartments nothing is taken away",
       One(AtWork(kNew, 10)),
       {{"new", "new@x", "Новиков Ян", true, {"hr-members", "a", "b"}}},
       {"read new", "group new it-members"},
       "read:done create:already group:done group:already ",
       {"[USERS] Учётная запись new уже есть в Jira: не создаём, письмо не отправляем",
        "[USERS] Пользователь new уже состоит в группе a",
        "[USERS] Пользователь new уже состоит в группе b"}},
  });
}

// updateNames: only the display name is sent, and only to the person's own
// account.
TEST(ApplyTest, NamesFollowTheStaffFile) {
  // Already in every group kNew needs, so the display name is the one difference and a rename is
  // the one change to expect.
  const atlassian::Account maiden{"new", "new@x", "Старая Яна", true, {"it-members", "a", "b"}};
  const auto update_names = [](config::GlobalConf& g, FakeJira&) { g.UpdateNames = true; };
  RunCases({
      {"a changed surname: the name alone is sent",
       One(AtWork(kNew, 10)),
       {maiden},
       {"read new", "rename new"},
       "read:done create:already rename:done group:already group:already ",
       {"[USERS] Учётная запись new уже есть в Jira: не создаём, письмо не отправляем",
        "[USERS] Пользователь new уже состоит в группе it-members",
        "[USERS] Пользователь new уже состоит в группе a",
        "[USERS] Пользователь new уже состоит в группе b"},
       nullptr,
       update_names,
       std::pair<bool, std::vector<std::string>>{true, {"it-members", "a", "b"}}},
      {"without updateNames the name stays",
       One(AtWork(kNew, 10)),
       {maiden},
       {"read new"},
       "read:done create:already ",
       {"[USERS] Учётная запись new уже есть в Jira, во всех своих группах: ничего не "
        "меняем"}},
      {"somebody else's account keeps its name",
       One(AtWork(kNew, 10)),
       {{"new", "other@x", "Другой", true, {}}},
       {"read new"},
       "read:done create:failed ",
       {"[USERS][Ошибка] Логин new в Jira занят учётной записью с адресом other@x, а не New@x: "
        "учётная запись не изменена; выясните, чья это учётная запись, и исправьте "
        "адрес в Jira или в файле сотрудников"},
       nullptr,
       update_names},
      {"a refused rename is an error of its own step",
       One(AtWork(kNew, 10)),
       {maiden},
       {"read new", "rename new"},
       "read:done create:already rename:failed group:already group:already ",
       {"[USERS] Учётная запись new уже есть в Jira: не создаём, письмо не отправляем",
        "[USERS][Ошибка] нельзя\nЧто делать: разберите ответ Jira выше; следующий запуск повторит этот шаг",
        "[USERS] Пользователь new уже состоит в группе it-members",
        "[USERS] Пользователь new уже состоит в группе a",
        "[USERS] Пользователь new уже состоит в группе b"},
       [](const std::string& call) -> std::optional<std::string> {
         // A failed rename does not end the turn as a failed creation or membership does: the
         // group outcomes still follow it. The account is in all of those groups already, so no
         // further request is seen.
         if (call == "rename new") return "нельзя";
         return std::nullopt;
       },
       update_names},
  });
}

// Somebody dismissed is looked up by login and by e-mail, even when the login's account is found,
// because a second account may carry the same address. Both requests are repeated right before a
// switch-off; when nothing is to be switched off, each is made once. An account goes off when its
// e-mail is the person's and neither its login nor that e-mail belongs to a colleague at work.
TEST(ApplyTest, DismissalsTouchOnlyTheirOwnersAccount) {
  // A refusal concerns one account, not the whole turn: with gone held by somebody else and
  // gone.old carrying g@x, the first gives deactivate:failed and the second deactivate:done. Two
  // different people under one login, however, stop everything before the first read, which is
  // then reported as read:already.
  RunCases({
      {"still active: only the flag goes off",
       One(Dismissed(kGone, 9)),
       {{"gone", "G@x", "Сменил Имя", true, {"it-members"}}},
       {"read gone", "search g@x", "read gone", "search g@x", "switch gone off"},
       "read:done deactivate:done ",
       {},
       nullptr,
       nullptr,
       std::pair<bool, std::vector<std::string>>{false, {"it-members"}}},
      {"already switched off",
       One(Dismissed(kGone, 9)),
       {{"gone", "g@x", "Ушедший Лев", false, {}}},
       {"read gone", "search g@x"},
       "read:done deactivate:already ",
       {"[USERS] Учётная запись gone уже отключена"}},
      {"no account: nothing to switch off, and no error",
       One(Dismissed(kGone, 9)),
       {},
       {"read gone", "search g@x"},
       "read:done deactivate:already ",
       {"[USERS] Учётной записи gone в Jira нет: отключать нечего"}},
      {"the login's account is somebody else's",
       One(Dismissed(kGone, 9)),
       {{"gone", "andrey@x", "Андрей", true, {}}},
       {"read gone", "search g@x"},
       "read:done deactivate:failed ",
       {"[USERS][Ошибка] Логин gone в Jira занят учётной записью с адресом andrey@x, а не g@x: "
        "учётная запись не изменена; выясните, чья это учётная запись, и исправьте "
        "адрес в Jira или в файле сотрудников"},
       nullptr,
       nullptr,
       std::pair<bool, std::vector<std::string>>{true, {}}},
      {"no account of the login, the e-mail under another: that one goes off, on a fresh look",
       One(Dismissed(kGone, 9)),
       {{"gone.old", "G@x", "Ушедший Лев", true, {}}, {"gone.older", "g@x", "Лев", false, {}}},
       {"read gone", "search g@x", "read gone", "search g@x", "switch gone.old off"},
       "read:done deactivate:done ",
       {},
       nullptr,
       nullptr,
       std::nullopt,
       {},
       {{"gone.old", false}, {"gone.older", false}}},
      {"the login is somebody else's, the e-mail under another login: an error, and that one off",
       One(Dismissed(kGone, 9)),
       {{"gone", "andrey@x", "Андрей", true, {}}, {"gone.old", "g@x", "Ушедший Лев", true, {}}},
       {"read gone", "search g@x", "read gone", "search g@x", "switch gone.old off"},
       "read:done deactivate:failed deactivate:done ",
       {"[USERS][Ошибка] Логин gone в Jira занят учётной записью с адресом andrey@x, а не g@x: "
        "учётная запись не изменена; выясните, чья это учётная запись, и исправьте "
        "адрес в Jira или в файле сотрудников"},
       nullptr,
       nullptr,
       std::nullopt,
       {},
       {{"gone", true}, {"gone.old", false}}},
      {"the e-mail on a colleague's account: an error naming both, the account stays on",
       One(Dismissed(kGone, 9)),
       {{"petrov", "g@x", "Петров Пётр", true, {}}},
       {"read gone", "search g@x"},
       "read:done deactivate:failed ",
       {"[USERS][Ошибка] Учётная запись petrov с адресом g@x уволенного gone принадлежит "
        "работающему сотруднику petrov: её не отключаем; выясните, чей это адрес, и исправьте "
        "его в Jira или в файле сотрудников"},
       nullptr,
       nullptr,
       std::nullopt,
       {{"petrov"}, {}},
       {{"petrov", true}}},
      {"the e-mail is that of somebody at work under another login: nothing goes off",
       One(Dismissed(kGone, 9)),
       {{"gone", "g@x", "Ушедший Лев", true, {}}},
       {"read gone", "search g@x"},
       "read:done deactivate:failed ",
       {"[USERS][Ошибка] Учётная запись gone с адресом g@x уволенного gone: адрес g@x в файле "
        "сотрудников у работающего сотрудника Gone.X, её не отключаем; выясните, чей это адрес, "
        "и исправьте его в Jira или в файле сотрудников"},
       nullptr,
       nullptr,
       std::nullopt,
       {{"gone.x"}, {{"g@x", "Gone.X"}}},
       {{"gone", true}}},
      {"a Jira that answers but keeps the flag: never counted as done",
       One(Dismissed(kGone, 9)),
       {{"gone", "g@x", "Ушедший Лев", true, {}}},
       {"read gone", "search g@x", "read gone", "search g@x", "switch gone off"},
       "read:done deactivate:failed ",
       {"[USERS][Ошибка] Jira ответила, что отключила учётную запись gone, но она осталась "
        "активной (Jira до версии 8.3 не меняет поле active): отключите её вручную"},
       nullptr,
       [](config::GlobalConf&, FakeJira& jira) { jira.ignores_active = true; }},
      {"a rehire's account is not switched off by the old dismissal",
       Person{{Dismissed(kGone, 5, 0), AtWork({"it-members", "Ушедший Лев", "Лев", "gone", "g@x",
                                                true},
                                               10, 1)},
              1},
       {{"gone", "g@x", "Ушедший Лев", true, {"it-members", "a", "b"}}},
       {"read gone"},
       "read:done create:already ",
       {"[USERS] Учётная запись gone уже есть в Jira, во всех своих группах: ничего не "
        "меняем"}},
      {"two people under one login in the file: nothing is read or changed",
       Person{{AtWork({"it-members", "Козлов Андрей", "Андрей", "a.kozlov", "andrey@x", true}, 1,
                      0),
               Dismissed({"GUID", "Козлов Алексей", "Алексей", "a.kozlov", "alexey@x", false}, 9,
                         1)},
              1},
       {{"a.kozlov", "andrey@x", "Козлов Андрей", true, {}}},
       {},
       "read:already deactivate:failed ",
       {"[USERS][Ошибка] В файле сотрудников логин a.kozlov у двух человек: {it-members Козлов "
        "Андрей Андрей a.kozlov andrey@x true} и {GUID Козлов Алексей Алексей a.kozlov alexey@x "
        "false}: в Jira ничего не меняем; дайте одному из них другой логин в файле "
        "сотрудников"},
       nullptr,
       nullptr,
       std::pair<bool, std::vector<std::string>>{true, {}}},
  });
}

// Jira may put a new account into a group by itself; the addition it then
// refuses counts as already so.
TEST(ApplyTest, RefusedMembershipThatExistsCountsAsAlreadySo) {
  FakeJira jira;
  jira.fail = [&jira](const std::string& call) -> std::optional<std::string> {
    if (call != "group new a") return std::nullopt;
    // Puts the account back with a among its groups at the moment the addition of a is refused, so
    // the read that follows the refusal finds the membership. it-members is listed too, since it
    // was joined one step earlier and this call replaces the account.
    jira.AddAccount({"new", "New@x", "Новиков Ян", true, {"it-members", "a"}});
    return "уже в группе";
  };
  config::GlobalConf g;
  g.CatchUpDays = 3;
  g.ProcessUsers.DefaultGroups = "a,b";
  RecordingLog log;
  auto services = jira.Factory()(log);
  const std::vector<Outcome> outcomes = HandlePerson(One(AtWork(kNew, 10)), RulesOf(g), nullptr, log,
                                                     *services);
  // The last group:done covers a and b together: a turned out to be there already, b was really
  // added. No email step shows up because this test does not ask for letters.
  EXPECT_EQ(Results(outcomes), "read:done create:done group:done group:done ");
  EXPECT_EQ(log.lines,
            std::vector<std::string>({"[USERS] Учётная запись new создана",
                                      "[USERS] Пользователь new уже состоит в группе a"}));
}

// An administrator changes the account between the plan's read and the
// removal: the run reads it again right before, decides again, and says so.
TEST(ApplyTest, AccountChangedBeforeARemovalIsDecidedAgain) {
  const atlassian::Account active{"gone", "g@x", "Ушедший Лев", true, {"it-members"}};
  struct Case {
    std::string name;
    Person person;
    atlassian::Account before;
    std::function<void(atlassian::Account&)> edit;  // on the second read; none: unchanged
    std::vector<std::string> calls;
    std::vector<std::string> records;
  };
  // The first case is the control: with no edit the second look confirms the plan and the switch
  // is sent. In the others the edit removes the need or the right to act, so the calls stop after
  // the reads, and the log tells of the new decision before that decision's own lines.
  const Case cases[] = {
      {"unchanged: the switch-off goes ahead", One(Dismissed(kGone, 9)), active, nullptr,
       {"read gone", "search g@x", "read gone", "search g@x", "switch gone off"}, {}},
      {"switched off by hand meanwhile", One(Dismissed(kGone, 9)), active,
       [](atlassian::Account& a) { a.active = false; },
       {"read gone", "search g@x", "read gone", "search g@x"},
       {"[USERS] Учётная запись gone изменилась в Jira после чтения, решаем заново: ничего не "
        "менять (Учётная запись gone уже отключена)",
        "[USERS] Учётная запись gone уже отключена"}},
      {"given to somebody else meanwhile", One(Dismissed(kGone, 9)), active,
       [](atlassian::Account& a) { a.email = "other@x"; },
       {"read gone", "search g@x", "read gone", "search g@x"},
       {"[USERS] Учётная запись gone изменилась в Jira после чтения, решаем заново: ошибка: "
        "Логин gone в Jira занят учётной записью с адресом other@x, а не g@x: учётная запись "
        "не изменена; выясните, чья это учётная запись, и исправьте адрес в Jira или в файле "
        "сотрудников",
        "[USERS][Ошибка] Логин gone в Jira занят учётной записью с адресом other@x, а не g@x: "
        "учётная запись не изменена; выясните, чья это учётная запись, и исправьте "
        "адрес в Jira или в файле сотрудников"}},
      {"a move done by hand meanwhile", One(AtWork(kNew, 10)),
       {"new", "new@x", "Новиков Ян", true, {"hr-members", "a", "b"}},
       [](atlassian::Account& a) { a.groups = {"it-members", "a", "b"}; },
       {"read new", "read new"},
       {"[USERS] Учётная запись new изменилась в Jira после чтения, решаем заново: ничего не "
        "менять (учётная запись в порядке)",
        "[USERS] Учётная запись new уже есть в Jira: не создаём, письмо не отправляем",
        "[USERS] Пользователь new уже состоит в группе it-members",
        "[USERS] Пользователь new уже состоит в группе a",
        "[USERS] Пользователь new уже состоит в группе b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config::GlobalConf g;
    g.Reconcile = true;
    g.MoveDepartments = true;
    g.ProcessUsers.DefaultGroups = "a,b";
    FakeJira jira;
    jira.AddAccount(c.before);
    int reads = 0;
    // Counts account reads; a search does not begin with "read " and is not counted. The first
    // read belongs to the plan, the second is the one made just before the removal, and the edit
    // goes in before that one is answered. So the run sees the change in its fresh read though the
    // plan was made without it.
    jira.fail = [&](const std::string& call) -> std::optional<std::string> {
      if (call.starts_with("read ") && ++reads == 2 && c.edit) {
        atlassian::Account changed = *jira.account(c.before.name);
        c.edit(changed);
        jira.AddAccount(changed);
      }
      return std::nullopt;
    };
    RecordingLog log;
    auto services = jira.Factory()(log);
    const DecideRules rules = RulesOf(g);
    const PersonPlan plan =
        PlanPerson(c.person, ReadPerson(c.person, services->directory()), rules, nullptr);
    ApplyPerson(plan, rules, nullptr, log, *services);
    EXPECT_EQ(jira.calls(), c.calls);
    EXPECT_EQ(log.lines, c.records);
  }
}

// An account the member lists showed with the person's e-mail is looked at
// again before it is switched off: the search no longer finds one given
// another e-mail meanwhile.
TEST(ApplyTest, AnotherAccountFromTheListsIsCheckedAgain) {
  const atlassian::Account own{"gone", "g@x", "Ушедший Лев", true, {}};
  const atlassian::Account other{"gone.old", "G@x", "Ушедший Лев", true, {}};
  struct Case {
    std::string name;
    std::string other_email_now;
    std::vector<std::string> calls;
    bool other_off;
  };
  // gone.old has no read of its own in the calls: the search by e-mail is its check. Given
  // new.owner@x it is missing from that search, so it is left alone while gone still goes off.
  const Case cases[] = {
      {"unchanged: both go off", "G@x",
       {"read gone", "search g@x", "switch gone off", "switch gone.old off"}, true},
      {"given another e-mail meanwhile: it stays on", "new.owner@x",
       {"read gone", "search g@x", "switch gone off"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config::GlobalConf g;
    g.Reconcile = true;
    FakeJira jira;
    jira.AddAccount(own);
    atlassian::Account now = other;
    now.email = c.other_email_now;
    jira.AddAccount(now);
    RecordingLog log;
    auto services = jira.Factory()(log);
    const DecideRules rules = RulesOf(g);
    const Person person = One(Dismissed(kGone, 9));
    // Built by hand in place of ReadPerson, so it makes no request and the calls show just those
    // of ApplyPerson. It lists gone.old with the old e-mail in both cases. It holds the Seen
    // through a unique_ptr and therefore has to be moved into PlanPerson.
    PersonRead read{std::make_unique<Seen>(Seen{own, {other}}), std::nullopt, 200, true};
    const PersonPlan plan = PlanPerson(person, std::move(read), rules, nullptr);
    // The plan is the same in both cases, since it rests on the older look. What differs
    // afterwards is therefore the work of ApplyPerson's fresh check.
    EXPECT_EQ(plan.entry.switch_off, (std::vector<std::string>{"gone", "gone.old"}));
    ApplyPerson(plan, rules, nullptr, log, *services);
    EXPECT_EQ(jira.calls(), c.calls);
    EXPECT_EQ(jira.account("gone.old")->active, !c.other_off);
  }
}

}  // namespace
}  // namespace jss::app
