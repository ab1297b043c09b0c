// The staff file's records grouped into people: one login, letter case
// aside; the latest record in effect decides; two e-mails are two people.
#include "app/reconcile/people.h"

#include <gtest/gtest.h>

#include <set>

namespace jss::app {
namespace {

using tools::csv::StaffRecord;
using tools::csv::StaffRecords;

// The one department the tests know. A row whose guid is IT belongs to it-members; any other guid,
// such as the HR used below, is an unknown department.
const tools::csv::DepartmentTable kTable = {{"IT", "it-members"}};

// A row: login, e-mail, "w" (at work) or "d" (dismissed), date.
struct R {
  // Views onto string literals, so a record that keeps them cannot outlive their text. A row
  // written with four values falls into the known department, and a fifth value overrides it.
  std::string_view login, email, status, date, guid = "IT";
};

// Rows keep the order they are written in, which stands for the order of the staff file: the cases
// about equal days and about file order depend on it.
StaffRecords Records(const std::vector<R>& rows) {
  StaffRecords records;
  for (const R& r : rows) {
    StaffRecord rec;
    // Everybody carries the same name, so the cases differ just by login, e-mail, department,
    // status and date.
    rec.staff = {r.guid, "Фам Имя", "Имя", r.login, r.email, false};
    // The status also picks which date column is filled on the next line; the other one stays
    // empty, so a row is either a hire or a dismissal.
    rec.status = r.status == "w" ? "Работает" : "Не работает";
    (r.status == "w" ? rec.hired : rec.dismissed) = r.date;
    records.rows.push_back(rec);
  }
  return records;
}

// "login:email:w|d" of the deciding record of each person, and "!" for a
// conflict, per phase.
std::string Shown(const std::vector<Person>& phase) {
  // Each person ends with a space, so an expected text does too ("n:n@x:w "), and a phase without
  // people gives an empty text.
  std::string out;
  for (const Person& p : phase) {
    // One record speaks for the person. For r, dismissed on 5 March and hired on the 7th, it is
    // the hire, so r is shown once, with "w".
    const StaffRow& d = p.deciding();
    out += std::string(d.staff.AdLogin) + ":" + std::string(d.staff.Email) + ":" +
           (d.at_work ? "w" : "d") + (p.Conflict() ? "!" : "") + " ";
  }
  return out;
}

TEST(PeopleTest, LatestRecordInEffectDecides) {
  struct Case {
    std::string name;
    std::vector<R> rows;
    std::string newcomers, dismissed;
    // No case below overrides it. With the run on 7 March a hire of the 5th is still worked on,
    // while a hire or a dismissal of the 1st is not.
    int window = 3;
  };
  // The run's day is 2025-03-07: hires up to it, dismissals up to the 6th.
  const Case cases[] = {
      {"a newcomer and a dismissal", {{"n", "n@x", "w", "2025-03-07"}, {"g", "g@x", "d", "2025-03-06"}},
       "n:n@x:w ", "g:g@x:d "},
      {"a rehire: the hire after the dismissal",
       {{"r", "r@x", "d", "2025-03-05"}, {"r", "r@x", "w", "2025-03-07"}}, "r:r@x:w ", ""},
      {"a dismissal after an old hire", {{"g", "g@x", "w", "2019-01-01"}, {"g", "g@x", "d", "2025-03-06"}},
       "", "g:g@x:d "},
      {"letter case of logins and e-mails aside",
       {{"A.Petrov", "a.petrov@x", "w", "2020-01-01"}, {"a.petrov", "A.Petrov@X", "d", "2025-03-06"}},
       "", "a.petrov:A.Petrov@X:d "},
      {"two e-mails under one login are two people",
       {{"a.petrov", "andrey@x", "w", "2025-03-07"}, {"A.Petrov", "alla@x", "w", "2025-03-07"}},
       "A.Petrov:alla@x:w! ", ""},
      {"of equal days the later row, a correction",
       {{"c", "c@x", "d", "2025-03-06"}, {"c", "c@x", "w", "2025-03-06"}}, "c:c@x:w ", ""},
      {"a dismissal dated today is not in effect yet",
       {{"s", "s@x", "w", "2025-03-05"}, {"s", "s@x", "d", "2025-03-07"}}, "s:s@x:w ", ""},
      {"only a hire after today: nobody yet", {{"f", "f@x", "w", "2025-03-08"}}, "", ""},
      {"outside the window: not worked on",
       {{"old", "o@x", "w", "2025-03-01"}, {"gone", "g@x", "d", "2025-03-01"}}, "", ""},
      {"a newcomer of an unknown department: a person, whom the decision refuses",
       {{"u", "u@x", "w", "2025-03-07", "HR"}}, "u:u@x:w ", ""},
      {"file order of the deciding records",
       {{"b", "b@x", "w", "2025-03-07"}, {"a", "a@x", "d", "2025-03-01"}, {"a", "a@x", "w", "2025-03-06"}},
       "b:b@x:w a:a@x:w ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const tools::csv::StaffWork work =
        SelectWork(Records(c.rows), {{2025, 3, 7}, c.window, false, false, true}, kTable);
    // Grouping comes after selection, so a person none of whose records was selected never reaches
    // either phase.
    const People people = GatherPeople(work);
    // Both phases are compared in each case, so a rehire that also stayed among the dismissed
    // would fail here and not pass unnoticed.
    EXPECT_EQ(Shown(people.newcomers), c.newcomers);
    EXPECT_EQ(Shown(people.dismissed), c.dismissed);
  }
}

// An unknown department is an error of a newcomer only: nothing is
// attempted for staff long at work.
TEST(PeopleTest, UnknownDepartmentsOfNewcomersOnly) {
  const StaffRecords records = Records({{"new", "n@x", "w", "2025-03-07", "HR"},
                                        {"old", "o@x", "w", "2020-01-01", "HR"}});
  // With create_all false and a window of 0, just the hire of the run's own day is taken; with
  // true, the one at work since 2020 comes as well, in file order.
  auto newcomers = [&](bool create_all) {
    const tools::csv::StaffWork work =
        SelectWork(records, {{2025, 3, 7}, 0, create_all, false, true}, kTable);
    return Shown(GatherPeople(work).newcomers);
  };
  EXPECT_EQ(newcomers(false), "new:n@x:w ");
  EXPECT_EQ(newcomers(true), "new:n@x:w old:o@x:w ");
}

// Who is at work in the whole file, and the e-mails a dismissal shares
// with somebody at work under another login.
TEST(PeopleTest, AtWorkInTheWholeFile) {
  struct Case {
    std::string name;
    std::vector<R> rows;
    // Logins are expected in lower case: the rehire written as "R" appears as "r".
    std::string logins;  // sorted, " "-separated
    std::string shared;  // "email>login" sorted
  };
  const Case cases[] = {
      {"long at work, rehired, dismissed; hired from tomorrow, whose account is theirs already",
       {{"old", "o@x", "w", "2001-01-01"},
        {"r", "r@x", "d", "2025-03-01"},
        {"R", "r@x", "w", "2025-03-05"},
        {"g", "g@x", "w", "2001-01-01"},
        {"g", "g@x", "d", "2025-03-05"},
        {"f", "f@x", "w", "2025-03-08"}},
       "f old r ",
       ""},
      {"rehired under a new login: the old login's e-mail is somebody's at work",
       {{"a.old", "A@x", "d", "2025-03-01"}, {"a.new", "a@x", "w", "2025-03-05"}},
       "a.new ",
       "a@x>a.new "},
      {"an e-mail on dismissals of two logins, one of them back at work",
       {{"b1", "b@x", "d", "2025-03-01"},
        {"b2", "b@x", "d", "2025-03-01"},
        {"b2", "b@x", "w", "2025-03-05"}},
       "b2 ",
       "b@x>b2 "},
      {"the dismissed login itself back at work shares nothing",
       {{"c", "c@x", "d", "2025-03-01"}, {"c", "c@x", "w", "2025-03-05"}},
       "c ",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const tools::csv::StaffWork work =
        SelectWork(Records(c.rows), {{2025, 3, 7}, 3, false, false, true}, kTable);
    // The window of 3 days does not narrow this answer: somebody hired in 2001 is counted, and so
    // is f, hired from tomorrow.
    const AtWork at_work = AtWorkOf(work);
    // Copied into a sorted set, so the expected text does not depend on the order in which the
    // logins come.
    std::set<std::string> logins(at_work.logins.begin(), at_work.logins.end());
    std::string shown;
    for (const std::string& l : logins) shown += l + " ";
    EXPECT_EQ(shown, c.logins);
    std::set<std::string> shared;
    // The e-mail is in lower case and the login is that of the person at work: a.old leaves with
    // A@x, a.new is hired with a@x, which gives "a@x>a.new".
    for (const auto& [email, login] : at_work.shared_emails) shared.insert(email + ">" + login);
    // The text is used a second time; without clearing it the logins would stand before the shared
    // e-mails.
    shown.clear();
    for (const std::string& l : shared) shown += l + " ";
    EXPECT_EQ(shown, c.shared);
  }
}

}  // namespace
}  // namespace jss::app
