#include "app/reconcile/morning.h"

#include <malloc.h>

#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "app/reconcile/catch_up.h"
#include "app/reconcile/guards.h"
#include "app/reconcile/people.h"
#include "app/reconcile/phases.h"
#include "app/reconcile/plan.h"
#include "app/reconcile/read.h"
#include "app/reconcile/seats.h"
#include "tools/csv/staff_list.h"

namespace jss::app {
namespace {

constexpr std::string_view kPrefix = "[USERS]";
// Letters sent are remembered this long: past the widest window, so that no
// rerun can send one twice.
constexpr int kKeepSentDays = 2 * kMostWindowDays;

// The catch-up record, and the days the window cannot reach as the run's
// own error.
void RecordWindow(const CatchUpWindow& window, const tools::csv::Date& today,
                  tools::logger::RunLog& log, RunReport& report) {
  using tools::csv::AddDays;
  using tools::csv::FormatDate;
  if (window.days > 0) {
    const tools::csv::Date yesterday = AddDays(today, -1);
    log.LogOutput("Догоняем пропущенные дни (" + std::to_string(window.days) +
                      "): обрабатываем принятых на работу с " +
                      FormatDate(AddDays(today, -window.days)) + " по " + FormatDate(today) +
                      " и уволенных с " + FormatDate(AddDays(yesterday, -window.days)) + " по " +
                      FormatDate(yesterday) + " (" + window.why + ")",
                  kPrefix);
  }
  if (window.uncovered) {
    const std::string text =
        "Пропущенные запуски с " + FormatDate(window.uncovered->first) + " по " +
        FormatDate(window.uncovered->second) + " старше " + std::to_string(kMostWindowDays) +
        " дней и не обработаны: запустите один раз с reconcile: true, createAll: true и "
        "disableAll: true";
    log.LogOutput(text, kPrefix, true);
    report.run_errors.push_back(text);
  }
}

// The people of the morning and those with a problem still open, whatever
// their dates; a problem of somebody who left the staff file is closed.
People MorningPeople(const RunState& remembered, const tools::csv::StaffWork& work,
                     StateBook& book) {
  std::vector<std::string> open;
  for (const OpenProblem& problem : remembered.problems) open.push_back(problem.login);
  People people = GatherPeople(work, open);
  std::unordered_set<std::string> keys;
  for (const auto* phase : {&people.newcomers, &people.dismissed}) {
    for (const Person& p : *phase) keys.insert(LoginKey(p.deciding().staff.AdLogin));
  }
  for (const OpenProblem& problem : remembered.problems) {
    if (!keys.contains(LoginKey(problem.login))) book.ClearProblem(problem.login);
  }
  return people;
}

// A letter owed from an earlier run, with what the staff file says of its
// person; every letter owed is planned, after the people.
struct Owed {
  const OwedLetter* letter;
  int64_t days;      // owed since
  LetterSight sight;  // without the person's plan and the read yet
  bool read = false;  // the plan needs its account read
};

std::vector<Owed> LettersOwed(const RunState& remembered, const People& people,
                              const std::unordered_set<std::string>& in_file,
                              const std::unordered_set<std::string>& at_work,
                              const tools::csv::Date& today, int64_t letter_days) {
  std::unordered_set<std::string> keys;
  for (const auto* phase : {&people.newcomers, &people.dismissed}) {
    for (const Person& p : *phase) keys.insert(LoginKey(p.deciding().staff.AdLogin));
  }
  std::vector<Owed> out;
  for (const OwedLetter& l : remembered.letters) {
    const std::string key = LoginKey(l.login);
    Owed o{&l, tools::csv::DayNumber(today) - tools::csv::DayNumber(l.since), {}};
    o.sight.in_file = in_file.contains(key);
    o.sight.at_work = at_work.contains(key);
    // The person of the morning is read anyway.
    o.read = !keys.contains(key) && LetterNeedsRead(o.sight, o.days, letter_days);
    out.push_back(std::move(o));
  }
  return out;
}

// Every login of the staff file, for the accounts no record names.
std::unordered_set<std::string> LoginsInFile(const tools::csv::StaffLists& lists) {
  std::unordered_set<std::string> in_file;
  for (const StaffList* list : {&lists.StaffWorking, &lists.StaffNotWorking, &lists.StaffError}) {
    for (const StaffInfo& s : *list) in_file.insert(LoginKey(s.AdLogin));
  }
  return in_file;
}

// One entry per person and per letter owed, from the reads (in the order
// ReadMorning asked them), which it takes. People the stop left unread get
// no decision: the run starts nobody after a stop.
Plan MakePlan(const People& people, JiraReads&& reads, std::vector<Owed>& owed,
              const DecideRules& rules, const StateBook& book, int64_t letter_days) {
  Plan plan;
  plan.newcomers.reserve(people.newcomers.size());
  plan.dismissed.reserve(people.dismissed.size());
  plan.letters.reserve(owed.size());
  size_t next = 0;
  std::unordered_set<std::string> owed_to;
  for (const Owed& o : owed) owed_to.insert(LoginKey(o.letter->login));
  // The people owed a letter, whose plans the letters' plans look at (the
  // phases are reserved whole: the pointers stay valid).
  std::unordered_map<std::string, PersonPlan*> plan_of;
  for (const auto& [phase, out] : {std::pair{&people.newcomers, &plan.newcomers},
                                   std::pair{&people.dismissed, &plan.dismissed}}) {
    for (const Person& person : *phase) {
      out->push_back(PlanPerson(person, std::move(reads.people[next++]), rules, &book));
      // What was read is let go as the plan grows, not after it: read and
      // plan of a whole company side by side would be the run's peak. A
      // person owed a letter keeps it until the letters are planned.
      std::string key = LoginKey(person.deciding().staff.AdLogin);
      if (owed_to.contains(key)) {
        plan_of[std::move(key)] = &out->back();
      } else {
        ForgetWhatIsNotNeeded(out->back());
      }
    }
  }
  std::vector<PersonRead>().swap(reads.people);
  next = 0;
  for (Owed& o : owed) {
    if (auto it = plan_of.find(LoginKey(o.letter->login)); it != plan_of.end()) {
      o.sight.person = it->second;
    }
    if (o.read) o.sight.read = std::move(reads.letters[next++]);
    plan.letters.push_back(PlanLetter(*o.letter, o.days, letter_days, std::move(o.sight), book));
  }
  for (auto& [key, person] : plan_of) ForgetWhatIsNotNeeded(*person);
  return plan;
}

// The read stage: the people, and the accounts of the letters owed that the
// plan needs.
JiraReads ReadMorning(const People& people, const std::vector<Owed>& owed,
                      const std::unordered_set<std::string>& in_file,
                      const config::GlobalConf& g, Workers& workers, RunReport& report) {
  std::vector<const Person*> everyone;
  for (const auto* phase : {&people.newcomers, &people.dismissed}) {
    for (const Person& p : *phase) everyone.push_back(&p);
  }
  StaffList letter_staff;
  for (const Owed& o : owed) {
    if (!o.read) continue;
    const OwedLetter& l = *o.letter;
    letter_staff.push_back({l.department, l.full_name, l.name, l.login, l.email, true});
  }
  const bool full = g.ProcessUsers.CreateAll || g.ProcessUsers.DisableAll;
  JiraReads reads = ReadJira(everyone, letter_staff, full, in_file, g, workers);
  report.unknown_accounts = std::move(reads.unknown_accounts);
  if (reads.stopped) report.stopped = true;
  return reads;
}

// A state that cannot be written: the first failure, heard from any worker.
class StateTrouble {
 public:
  explicit StateTrouble(tools::system::StopToken& stop) : stop_(stop) {}
  void Failed(const Error& error) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!first_) first_ = error;
    }
    // What the state must hold before a step is not on disk: no step more.
    stop_.RequestHalt();
  }
  std::optional<Error> first() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return first_;
  }

 private:
  tools::system::StopToken& stop_;
  mutable std::mutex mutex_;
  std::optional<Error> first_;
};

// What the morning leaves owed: the mail failure the run ends with, the
// watermark of a morning done (a stopped run leaves its days to the next
// one), and the letters and problems still open. A state that could not be
// written during the morning stops the run; at its end it is an error of the
// run, and the next run does the days again.
void KeepWhatIsOwed(bool keeps, const MailGate& mail, StateBook& book,
                    const StateTrouble& trouble, tools::logger::RunLog& log,
                    RunReport& report) {
  if (auto failure = mail.failure()) {
    report.mail_failure = failure->what();
    report.mail_failure_server = failure->mail_server();
  }
  if (auto failed = trouble.first()) {
    report.halted = "Файл состояния не записан: " + failed->text +
                    "; запуск остановлен до следующего изменения в Jira";
  } else if (keeps && !report.stopped) {
    if (auto failed = book.FinishMorning(
            kKeepSentDays, static_cast<int64_t>(report.work.lists.StaffWorking.size()))) {
      const std::string text = "Файл состояния не записан в конце утра: " + failed->text +
                               "; следующий запуск сделает эти дни заново";
      log.LogOutput(text, kPrefix, true);
      report.run_errors.push_back(text);
    }
  }
  const RunState after = book.Snapshot();
  report.letters_owed = after.letters;
  report.open_problems = after.problems;
}

// A staff file the guards refuse ends the run before any request, the
// plan's as the real run's.
void JudgeStaffFile(const config::GlobalConf& g, const RunState& remembered,
                    const tools::csv::Date& today, tools::logger::RunLog& log,
                    const RunReport& report) {
  if (!MassChangesAllowed(g, today)) {
    if (auto refused = StaffFileRefused(
            g, static_cast<int64_t>(report.work.lists.StaffWorking.size()),
            remembered.staff_at_work, log.env().Now(), today)) {
      throw tools::logger::Fatal(*refused);
    }
  }
}

// A run that ends before Jira is read: it owes what the last runs left.
void EndUnread(std::string why, const StateBook& book, RunReport& report) {
  report.halted = std::move(why);
  const RunState after = book.Snapshot();
  report.letters_owed = after.letters;
  report.open_problems = after.problems;
}

}  // namespace

void ReconcileMorning(const config::GlobalConf& g, Workers& workers, const RunMemory* memory,
                      RunReport& report) {
  tools::logger::RunLog& log = workers.log();
  // The letters' texts that outcomes point into live as long as the report.
  auto kept = std::make_shared<const RunState>(memory ? memory->state : RunState{});
  report.letter_storage = kept;
  const RunState& remembered = *kept;
  // The people: the staff file, in the window from the last finished morning.
  CatchUpWindow window;
  report.work = tools::csv::ReadStaffWork(
      g, log,
      [&](const tools::csv::Date& today) {
        window = ChooseWindow(g.CatchUpDays, remembered.watermark, today);
        return window.days;
      },
      /*keep_days=*/true);
  const tools::csv::Date today = report.work.rules.today;
  StateTrouble trouble(workers.stop());
  StateBook book(log.env(), memory && !g.DryRun ? memory->path : "", remembered, today,
                 [&trouble](const Error& error) { trouble.Failed(error); });
  RecordWindow(window, today, log, report);
  log.LogOutput(g.DryRun ? "План: читаем Jira и показываем, что сделал бы настоящий запуск"
                         : "Сверяемся с Jira: делаем только то, чего в Jira ещё нет",
                kPrefix);
  JudgeStaffFile(g, remembered, today, log, report);
  const People people = MorningPeople(remembered, report.work, book);
  const std::unordered_set<std::string> in_file = LoginsInFile(report.work.lists);
  const AtWork at_work = AtWorkOf(report.work);
  // Newcomers of unknown departments are people of the plan, with their error.
  report.work.lists.StaffError.clear();
  report.work.days = {};
  std::vector<Owed> owed =
      LettersOwed(remembered, people, in_file, at_work.logins, today, g.LetterDays);

  // The first request: the seats, whose answer also tells a token Jira
  // refuses; then no other request is made.
  if (auto refused = ReadSeats(g, workers, report)) return EndUnread(*refused, book, report);
  JiraReads reads = ReadMorning(people, owed, in_file, g, workers, report);

  // Decide, then the guards.
  DecideRules rules = RulesOf(g);
  rules.at_work = &at_work;
  Plan plan = MakePlan(people, std::move(reads), owed, rules, book, g.LetterDays);
  KeepWithinSeats(plan, report.seats);
  // The reads are in the plan now; what held them goes back to the system,
  // for a company of 100,000 a good part of the run's peak.
  ::malloc_trim(0);
  if (auto text = JudgeRemovals(plan, g, today)) {
    rules.hold_removals = true;
    report.guard_tripped = true;
    log.LogOutput(*text, kPrefix, true);
    report.run_errors.push_back(*text);
  }

  // Show or apply.
  MailGate mail;
  Letters letters{book, mail};
  const bool keeps = memory && !g.DryRun;
  PhaseContext context{g, rules, keeps ? &letters : nullptr, keeps ? &book : nullptr, workers,
                       report};
  RunPhases(plan, context);
  report.plan = plan.TakeEntries();
  plan = Plan{};  // what is left of it is not needed for the report
  if (g.DryRun) log.LogOutput(PlanTotalsText(report.plan, report.seats), kPrefix);

  KeepWhatIsOwed(keeps, mail, book, trouble, log, report);
}

}  // namespace jss::app
