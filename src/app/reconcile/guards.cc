/*
 * Judges the staff file and the finished plan before a run changes anything. StaffFileRefused
 * needs only settings, counts and the file's modification time, so ReconcileMorning asks it before
 * any request to Jira. JudgeRemovals needs the decisions made and must come before the phases run:
 * it counts the removals and, over the limit, marks the entries as held and returns the run's
 * error.
 */
#include "app/reconcile/guards.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>

#include "app/reconcile/advice.h"
#include "app/report/metrics.h"

namespace jss::app {
namespace {

std::string LetThrough(const tools::csv::Date& today) {
  return "; если так и должно быть, разрешите этот запуск: allowMassChangesOn: " +
         tools::csv::FormatDate(today);
}

}  // namespace

// Compares texts, not dates: the setting must be written just as FormatDate writes it, which is
// the form LetThrough shows in the errors.
bool MassChangesAllowed(const config::GlobalConf& g, const tools::csv::Date& today) {
  return g.AllowMassChangesOn == tools::csv::FormatDate(today);
}

// Does not ask MassChangesAllowed itself; the caller does so first.
std::optional<std::string> StaffFileRefused(const config::GlobalConf& g, int64_t at_work,
                                            const std::optional<int64_t>& last_at_work,
                                            const tools::system::LocalTime& now,
                                            const tools::csv::Date& today) {
  if (g.StaffFileMaxAgeHours > 0) {
    struct stat st;
    // When stat fails, only the age check is skipped; the share below is still judged.
    if (::stat(g.DataFile.c_str(), &st) == 0) {
      // Whole hours, rounded down: with a limit of 24, a file 24 h 59 min old gives 24 and passes,
      // and one 25 h old is refused.
      const int64_t hours = (UnixTime(now) - static_cast<int64_t>(st.st_mtime)) / 3600;
      if (hours > g.StaffFileMaxAgeHours) {
        return "Файл сотрудников " + g.DataFile + " изменён " + std::to_string(hours) +
               " ч назад, это больше staffFileMaxAgeHours (" +
               std::to_string(g.StaffFileMaxAgeHours) + "): в Jira ничего не меняем" +
               LetThrough(today);
      }
    }
  }
  char* end = nullptr;
  const double share = std::strtod(g.MinStaffShare.c_str(), &end);
  // For an empty text strtod leaves `end` on the closing zero, so emptiness needs its own test.
  // The negated range also refuses NaN, which fails both comparisons.
  if (g.MinStaffShare.empty() || *end != '\0' || !(share >= 0 && share <= 1)) {
    return "minStaffShare: " + g.MinStaffShare + " не число от 0 до 1: в Jira ничего не меняем";
  }
  // With a share of 0.5 and 1000 at work last time, 499 are refused and 500 pass.
  if (last_at_work && *last_at_work > 0 &&
      static_cast<double>(at_work) < share * static_cast<double>(*last_at_work)) {
    return "В файле сотрудников " + g.DataFile + " работающих " + std::to_string(at_work) +
           ", а в прошлом запуске было " + std::to_string(*last_at_work) +
           ": это меньше доли minStaffShare (" + g.MinStaffShare + "), в Jira ничего не меняем" +
           LetThrough(today);
  }
  return std::nullopt;
}

bool TooManyRemovals(const config::GlobalConf& g, size_t removals) {
  return g.MaxSwitchOffs > 0 && removals > static_cast<size_t>(g.MaxSwitchOffs);
}

std::string MassChangeText(size_t removals, int64_t limit, const tools::csv::Date& today) {
  return "Защита от массовых изменений: запуск отключил бы учётные записи или убрал бы их из "
         "групп " +
         std::to_string(removals) + " раз, это больше maxSwitchOffs (" + std::to_string(limit) +
         "): этого не делаем" + LetThrough(today);
}

size_t Removals(const Plan& plan) {
  size_t removals = 0;
  for (const auto* phase : {&plan.newcomers, &plan.dismissed}) {
    for (const PersonPlan& p : *phase) {
      // Somebody whose account was not read adds nothing; HoldBack skips the same people, so the
      // count and the held errors agree.
      if (!p.read.seen) continue;
      removals += p.decision.leave.size() + p.decision.switch_off.size();
    }
  }
  return removals;
}

namespace {

std::string Held() {
  return ": сработала защита от массовых изменений; " + std::string(kHeldAdvice);
}

}  // namespace

std::string HeldSwitchOffText(std::string_view login) {
  return "Учётная запись " + std::string(login) + " не отключена" + Held();
}

std::string HeldLeaveText(std::string_view login, std::string_view group) {
  return "Учётная запись " + std::string(login) + " не убрана из группы " + std::string(group) +
         Held();
}

void HoldBack(Plan& plan) {
  for (auto* phase : {&plan.newcomers, &plan.dismissed}) {
    for (PersonPlan& p : *phase) {
      if (!p.read.seen || (p.decision.switch_off.empty() && p.decision.leave.empty())) continue;
      PlanEntry& e = p.entry;
      e.held = true;
      for (const std::string& group : p.decision.leave) {
        e.errors.push_back(HeldLeaveText(e.login, group));
      }
      for (const std::string& login : p.decision.switch_off) {
        e.errors.push_back(HeldSwitchOffText(login));
      }
    }
  }
}

std::optional<std::string> JudgeRemovals(Plan& plan, const config::GlobalConf& g,
                                         const tools::csv::Date& today) {
  if (MassChangesAllowed(g, today)) return std::nullopt;
  const size_t removals = Removals(plan);
  if (!TooManyRemovals(g, removals)) return std::nullopt;
  // Counted before this call, which changes only the entries; the caller must still set
  // hold_removals in the rules.
  HoldBack(plan);
  return MassChangeText(removals, g.MaxSwitchOffs, today);
}

}  // namespace jss::app
