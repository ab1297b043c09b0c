/*
 * Turns staff rows into people by login and settles one deciding record for each. GatherPeople
 * collects the wanted login keys first, then takes those logins' rows from the three lists, sorts
 * them by place in the file and puts each person into a phase or into neither. AtWorkOf asks the
 * wider question of who is at work, and groups rows just for logins with a dismissal record. Both
 * need each day list to run parallel to its staff list, and both sort a login's rows before
 * Deciding sees them.
 */
#include "app/reconcile/people.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "tools/text/utf8.h"

namespace jss::app {

// Comparing with the first row alone is enough: if every row equals it, the rows equal one
// another. With no rows or one row there is no conflict; otherwise the pair names row 0 and the
// first row that differs.
std::optional<std::pair<size_t, size_t>> Person::Conflict() const {
  for (size_t i = 1; i < rows.size(); ++i) {
    if (tools::text::ToLower(rows[i].staff.Email) != tools::text::ToLower(rows[0].staff.Email)) {
      return std::pair<size_t, size_t>(0, i);
    }
  }
  return std::nullopt;
}

std::string LoginKey(std::string_view login) {
  return tools::text::ToLower(login);
}

namespace {

// Of records in file order, the one that decides: a dismissal dated today
// or later, or a hire after today, is not in effect yet, and the person is
// still what the earlier records say; of those in effect the latest day
// wins, of equal days the later row.
std::optional<size_t> Deciding(const std::vector<StaffRow>& rows, int32_t today) {
  std::optional<size_t> decides;
  for (size_t i = 0; i < rows.size(); ++i) {
    const StaffRow& r = rows[i];
    // If today is day 100, a hire on day 100 counts and a dismissal on day 100 does not, while one
    // on day 99 does. A record without a day skips the test and counts as in effect.
    if (r.day != tools::csv::kNoDay && r.day > today - (r.at_work ? 0 : 1)) continue;
    if (!decides || r.day >= rows[*decides].day) decides = i;
  }
  return decides;
}

}  // namespace

People GatherPeople(const tools::csv::StaffWork& work, const std::vector<std::string>& also) {
  const tools::csv::StaffLists& lists = work.lists;
  const tools::csv::StaffDays& days = work.days;
  // These lists choose logins, not rows: the rows are taken below from the full lists, so another
  // record of the same login can outweigh the one that made it wanted.
  std::unordered_set<std::string> wanted;
  for (const std::string& login : also) wanted.insert(LoginKey(login));
  for (const StaffInfo& s : work.newcomers()) wanted.insert(LoginKey(s.AdLogin));
  for (const StaffInfo& s : work.dismissed()) wanted.insert(LoginKey(s.AdLogin));
  for (size_t i = 0; i < lists.StaffError.size() && i < days.error.size(); ++i) {
    if (work.rules.create_all || work.HiredInWindow(days.error[i].day)) {
      wanted.insert(LoginKey(lists.StaffError[i].AdLogin));
    }
  }

  const int32_t today = tools::csv::DayNumber(work.rules.today);
  std::unordered_map<std::string, Person> by_login;
  auto take = [&](const StaffList& list, const std::vector<tools::csv::RecordDay>& list_days,
                  bool at_work, bool known) {
    for (size_t i = 0; i < list.size() && i < list_days.size(); ++i) {
      std::string key = LoginKey(list[i].AdLogin);
      if (!wanted.contains(key)) continue;
      by_login[std::move(key)].rows.push_back(
          {list[i], at_work, known, list_days[i].day, list_days[i].row});
    }
  };
  take(lists.StaffWorking, days.working, true, true);
  take(lists.StaffNotWorking, days.not_working, false, false);
  take(lists.StaffError, days.error, true, false);

  People people;
  for (auto& [key, person] : by_login) {
    // The rows came list by list, so this puts them back in file order, on which the tie rule in
    // Deciding rests. It has to come before `decides` is set, since that is an index into the
    // sorted rows.
    std::sort(person.rows.begin(), person.rows.end(),
              [](const StaffRow& a, const StaffRow& b) { return a.row < b.row; });
    const std::optional<size_t> decides = Deciding(person.rows, today);
    if (!decides) continue;
    person.decides = *decides;
    const StaffRow& d = person.deciding();
    if (!d.at_work) {
      people.dismissed.push_back(std::move(person));
    } else if (d.known_department || work.rules.create_all || work.HiredInWindow(d.day)) {
      people.newcomers.push_back(std::move(person));
    }
  }
  // The map yields people in no set order; without this sort the order of the phases could differ
  // between runs on the same file.
  auto in_file_order = [](std::vector<Person>& phase) {
    std::sort(phase.begin(), phase.end(), [](const Person& a, const Person& b) {
      return a.deciding().row < b.deciding().row;
    });
  };
  in_file_order(people.newcomers);
  in_file_order(people.dismissed);
  return people;
}

AtWork AtWorkOf(const tools::csv::StaffWork& work) {
  const tools::csv::StaffLists& lists = work.lists;
  const tools::csv::StaffDays& days = work.days;
  // The few with a dismissal record, whose latest record decides; everyone
  // else with a record at work is at work.
  std::unordered_map<std::string, std::vector<StaffRow>> dismissed;
  std::unordered_map<std::string, std::string> dismissed_emails;  // e-mail -> login key
  for (size_t i = 0; i < lists.StaffNotWorking.size() && i < days.not_working.size(); ++i) {
    const StaffInfo& s = lists.StaffNotWorking[i];
    // The staff part stays empty because it is read below only from a deciding row that is at
    // work; a dismissal row needs just its day and place.
    dismissed[LoginKey(s.AdLogin)].push_back(
        {{}, false, false, days.not_working[i].day, days.not_working[i].row});
    // An e-mail on dismissal records of two logins is shared whoever works.
    auto [e, added] = dismissed_emails.emplace(tools::text::ToLower(s.Email), LoginKey(s.AdLogin));
    // An emptied owner matches no real login key, so note_email then reports the address for
    // anyone at work who has it, even one of the two logins.
    if (!added && e->second != LoginKey(s.AdLogin)) e->second.clear();
  }
  AtWork out;
  // Somebody at work whose e-mail a dismissal record of another login has.
  auto note_email = [&](const StaffInfo& s, const std::string& key) {
    auto d = dismissed_emails.find(tools::text::ToLower(s.Email));
    if (d != dismissed_emails.end() && d->second != key) {
      out.shared_emails.emplace(d->first, std::string(s.AdLogin));
    }
  };
  auto take = [&](const StaffList& list, const std::vector<tools::csv::RecordDay>& list_days) {
    for (size_t i = 0; i < list.size() && i < list_days.size(); ++i) {
      std::string key = LoginKey(list[i].AdLogin);
      auto d = dismissed.find(key);
      if (d == dismissed.end()) {
        note_email(list[i], key);
        out.logins.insert(std::move(key));
      } else {
        d->second.push_back({list[i], true, false, list_days[i].day, list_days[i].row});
      }
    }
  };
  take(lists.StaffWorking, days.working);
  take(lists.StaffError, days.error);
  const int32_t today = tools::csv::DayNumber(work.rules.today);
  // Somebody dismissed on day 90 and hired again on day 95 is at work here if today is 100. With
  // no record in effect the login stays out.
  for (auto& [key, rows] : dismissed) {
    std::sort(rows.begin(), rows.end(),
              [](const StaffRow& a, const StaffRow& b) { return a.row < b.row; });
    const std::optional<size_t> decides = Deciding(rows, today);
    if (decides && rows[*decides].at_work) {
      note_email(rows[*decides].staff, key);
      out.logins.insert(key);
    }
  }
  return out;
}

StaffList DecidingList(const std::vector<Person>& people) {
  StaffList list;
  list.reserve(people.size());
  for (const Person& p : people) list.push_back(p.deciding().staff);
  return list;
}

}  // namespace jss::app
