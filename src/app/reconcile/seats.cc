/*
 * Fits a plan to the licence in two steps. ReadSeats puts Jira's answer into the run report, and
 * KeepWithinSeats walks the newcomers against the seats left, turning what does not fit into
 * errors. A returned text means the run must end; nullopt means it goes on, with or without a
 * known seat count.
 */
#include "app/reconcile/seats.h"

namespace jss::app {
namespace {

constexpr std::string_view kPrefix = "[USERS]";

std::string FirstLine(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

}  // namespace

std::optional<std::string> ReadSeats(const config::GlobalConf& g, Workers& workers,
                                     RunReport& report) {
  tools::logger::RunLog& log = workers.log();
  const std::unique_ptr<StaffServices> services = workers.services()(log);
  atlassian::SeatsLookup read = services->directory().ReadSeats();
  if (read.status == 401) {
    // Every request after it would be refused alike, one error per person.
    return "Jira не приняла токен (ответ 401): проверьте token или tokenFile в " +
           (g.ConfigFile.empty() ? std::string("настройках") : "файле настроек " + g.ConfigFile) +
           " и что токен не отозван и не истёк; запуск остановлен, в Jira ничего не изменено";
  }
  // A failed read leaves `report.seats` unset here, so SeatsLeft later gives no figure instead of
  // a false one.
  if (!read.ok() || !read.seats) {
    log.LogOutput("Места в лицензии Jira Software не прочитаны, создаём учётные записи без этой "
                  "проверки: " +
                      FirstLine(read.error ? read.error->text : ""),
                  kPrefix);
    return std::nullopt;
  }
  report.seats = read.seats;
  if (!read.seats->unlimited) {
    log.LogOutput("Места в лицензии Jira Software: всего " + std::to_string(read.seats->total) +
                      ", свободно " + std::to_string(read.seats->remaining),
                  kPrefix);
  }
  return std::nullopt;
}

void KeepWithinSeats(Plan& plan, const std::optional<atlassian::Seats>& seats) {
  if (!seats || seats->unlimited) return;
  int64_t taken = 0;
  for (PersonPlan& p : plan.newcomers) {
    const Verdict v = p.decision.verdict;
    // Someone unread, or with another verdict, takes no seat. With 2 seats left, create, unread,
    // switch-on, create: the first and third take them, and the fourth becomes an error.
    if (!p.read.seen || (v != Verdict::kCreate && v != Verdict::kSwitchOn)) continue;
    if (taken < seats->remaining) {
      ++taken;
      continue;
    }
    const std::string login(p.person->deciding().staff.AdLogin);
    Decision refused;
    refused.verdict = Verdict::kError;
    refused.step = v == Verdict::kCreate ? Step::kCreate : Step::kActivate;
    refused.text = "Учётная запись " + login +
                   (v == Verdict::kCreate ? " не создана" : " не включена") +
                   ": нет свободных мест в лицензии Jira Software: осталось " +
                   std::to_string(seats->remaining) +
                   "; освободите места или расширьте лицензию, и следующий запуск сделает это";
    // The errors already found move over first, since the next line replaces the decision that
    // holds them.
    refused.errors = std::move(p.decision.errors);
    p.decision = std::move(refused);
    // The entry was made from the old decision; rebuilding it keeps the plan's totals in step with
    // the refusal.
    p.entry = EntryOf(*p.person, *p.read.seen, p.decision);
  }
}

}  // namespace jss::app
