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

// A letter owed from an earlier run, to an account no person of this
// morning stands for.
struct LetterPlan {
  enum class Kind {
    kSend,        // the account is there with the letter's address
    kDrop,        // no such account: nothing was made, or not for this person
    kGiveUp,      // owed longer than letterDays: an error, never tried again
    kReadFailed,  // the read failed: it stays owed
  };
  const OwedLetter* letter = nullptr;
  StaffInfo staff;  // made from the letter, for the workers and the lists
  Kind kind = Kind::kSend;
  PersonRead read;
  int64_t owed_days = 0;
  PlanEntry entry;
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
// whether a letter promised before a creation whose answer was lost goes
// out with an account that is there now.
PersonPlan PlanPerson(const Person& person, PersonRead read, const DecideRules& rules,
                      const StateBook* book);

// The entry of a decision on a read, without the letter owed: also what a
// real run compares when it reads an account again before a removal.
PlanEntry EntryOf(const Person& person, const Seen& seen, const Decision& d);

// Whether a letter owed `letter_days` may still be sent (no read is needed
// for one that may not).
bool LetterOverdue(int64_t owed_days, int64_t letter_days);

// What becomes of a letter owed, from the read of its account (none when
// it is overdue).
LetterPlan PlanLetter(const OwedLetter& letter, int64_t owed_days, int64_t letter_days,
                      PersonRead read);

// The plan's record of one entry: "План: L: создать учётную запись,
// отправить письмо, добавить в группы G1, G2", "План: L: отключить
// учётную запись", "План: L: включить учётную запись, …", "План: L: убрать
// из групп G", "План: L: отправить положенное письмо (E)", "План: L:
// ничего не менять (<why>)", "План: L: ошибка: <error>; <error>", or the
// changes followed by "; ошибка: …". An error record when it has errors.
std::string PlanLine(const PlanEntry& entry);

// The plan's totals, each a number of people: "План по людям (всего N):
// создать учётную запись - N, отключить - N, включить - N, добавить в
// группы - N, убрать из групп - N, отправить положенное письмо - N, без
// изменений - N, отложено защитой - N, с ошибками - N".
std::string PlanTotalsText(const std::vector<PlanEntry>& plan);

}  // namespace jss::app
