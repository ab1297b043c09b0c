// The plan of a reconciling morning: for each person, in the order of the
// phases and of the staff file, the read, the one decision made from it,
// and what that means for the account (a PlanEntry); then one entry for
// each letter owed from an earlier run. It is a value: the guards judge it,
// the dry run prints it, the real run carries it out, and the reports count
// it, so that all of them tell the same morning.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "app/reconcile/decide.h"
#include "app/reconcile/people.h"
#include "app/reconcile/read.h"
#include "app/report/outcome.h"
#include "app/state/state_book.h"

namespace jss::app {

struct PersonPlan {
  const Person* person = nullptr;
  PersonRead read;  // what was read of the account is kept only when it changes
  Decision decision;  // meaningless when the read failed
  PlanEntry entry;
};

// A letter owed from an earlier run: sent, dropped or given up in the
// letters phase, after the people.
struct LetterPlan {
  enum class Kind {
    kSend,         // the person's account is there, on, with the letter's address
    kWait,         // not yet: the account is being made, or the person has an error
    kDrop,         // no longer owed: `entry.text` says why (a record)
    kGiveUp,       // owed longer than letterDays: an error, never tried again
    kInterrupted,  // a killed run was handing it over: an error, never sent again
    kReadFailed,   // the read failed: it stays owed
  };
  const OwedLetter* letter = nullptr;
  StaffInfo staff;  // made from the letter, for the workers and the lists
  Kind kind = Kind::kSend;
  PersonRead read;
  int64_t owed_days = 0;
  PlanEntry entry;
};

// What is known of the person a letter is owed to.
struct LetterSight {
  bool in_file = false;  // the login has a record in the staff file
  bool at_work = false;  // ... and the person is at work
  // The person's plan, when the person is one of this morning's; then
  // `read` is not used.
  const PersonPlan* person = nullptr;
  PersonRead read;  // the account of the login, when it was read
};

struct Plan {
  std::vector<PersonPlan> newcomers, dismissed;
  std::vector<LetterPlan> letters;

  // Every entry, in order.
  std::vector<PlanEntry> Entries() const;
  // The same, moved out once the plan was carried out.
  std::vector<PlanEntry> TakeEntries();
};

// What the plan says for `person`: from the read and the decision; the
// groups to join are those the account lacks. `book`, when given, tells
// whether a letter went to the newcomer's address already: then no second
// one.
PersonPlan PlanPerson(const Person& person, PersonRead read, const DecideRules& rules,
                      const StateBook* book);

// Once the letters owed are planned too: what was read of an account that
// nothing will change is not kept (a company in step is most of a full
// reconciliation).
void ForgetWhatIsNotNeeded(PersonPlan& plan);

// The entry of a decision on a read: also what a real run compares when it
// reads an account again before a removal.
PlanEntry EntryOf(const Person& person, const Seen& seen, const Decision& d);

// Whether a letter owed `owed_days` may still be sent (no read is needed
// for one that may not).
bool LetterOverdue(int64_t owed_days, int64_t letter_days);

// What becomes of a letter owed: given up after letterDays in every case;
// dropped, with a record, when the person left the staff file, was
// dismissed, or the account is switched off, not there or not the
// person's, or a letter went to the address already; sent when the account
// is there and on; otherwise it waits.
LetterPlan PlanLetter(const OwedLetter& letter, int64_t owed_days, int64_t letter_days,
                      LetterSight sight, const StateBook& book);

// Whether the plan needs the account of a letter's login read: the person
// is not one of this morning's, and the letter is neither overdue nor
// dropped for what the staff file says.
bool LetterNeedsRead(const LetterSight& sight, int64_t owed_days, int64_t letter_days);

// The plan's record of one entry: "План: L: создать учётную запись,
// отправить письмо, добавить в группы G1, G2", "План: L: отключить
// учётную запись" (or "отключить учётные записи L, L2"), "План: L:
// включить учётную запись, …", "План: L: изменить имя на N, убрать из групп
// G", "План: L: отправить положенное письмо (E)", "План: L: ничего не
// менять (<why>)", "План: L: ошибка: <error>; <error>", or the changes
// followed by "; ошибка: …". An error record when it has errors.
std::string PlanLine(const PlanEntry& entry);

// The plan's totals, each a number of people: "План по людям (всего N):
// создать учётную запись - N, отключить - N, включить - N, добавить в
// группы - N, убрать из групп - N, изменить имя - N, отправить положенное
// письмо - N, без изменений - N, отложено защитой - N, с ошибками - N",
// and with seats that are limited "; свободных мест в лицензии Jira
// Software - N из M".
std::string PlanTotalsText(const std::vector<PlanEntry>& plan,
                           const std::optional<atlassian::Seats>& seats = std::nullopt);

}  // namespace jss::app
