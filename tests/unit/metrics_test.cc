// The metrics file's figures, read by monitoring as Unix times and counts.
#include "app/report/metrics.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "outcomes.h"

namespace jss::app {
namespace {

using jss::testing::Failed;
using jss::testing::Made;

// Collects the plain figures by name with the common prefix removed. A line with labels does not
// match, because a brace follows the name where the pattern wants a space, so the build_info line
// is checked separately. Comparing the whole map also catches a figure that is missing or added.
std::map<std::string, int64_t> Values(const std::string& text) {
  std::map<std::string, int64_t> out;
  const std::regex line(R"(^jira_staff_sync_(\w+) (-?\d+)$)", std::regex::multiline);
  for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) {
    out[(*it)[1]] = std::stoll((*it)[2]);
  }
  return out;
}

TEST(MetricsTest, FiguresOfARun) {
  const StaffInfo a{"it-members", "Новиков Ян", "Ян", "new", "new@x", true};
  const StaffInfo b{"it-members", "Орлов Олег", "Олег", "orlov", "orlov@x", true};
  const StaffInfo c{"x", "Ушедший Лев", "Лев", "gone", "gone@x", false};
  RunReport r;
  // Orlov has one creation and two failures, which gives two failed steps but one employee with
  // errors. Of the two deactivations of gone only the one that was done counts, since kAlreadySo
  // changed nothing, so the figure is 1.
  r.outcomes = {
      Made(a, Step::kCreate, Result::kDone),
      Made(b, Step::kCreate, Result::kDone),
      Failed(b),
      Failed(b),
      Made(c, Step::kDeactivate, Result::kDone),
      Made(c, Step::kDeactivate, Result::kAlreadySo),
  };
  // Errors of the run itself have their own figure, 3, and do not raise last_run_failed, which
  // stays at 2.
  r.run_errors = {"защита", "пропущенные дни", "сводка"};
  r.letters_owed = {{"new", "new@x", "Ян", "Новиков Ян", "it-members", {2025, 3, 6}},
                    {"orlov", "orlov@x", "Олег", "Орлов Олег", "it-members", {2025, 3, 7}},
                    {"x", "x@x", "Икс", "Икс", "it-members", {2025, 3, 7}}};
  r.open_problems = {{"gone", "gone@x", "deactivate", "нет ответа", {2025, 3, 1}}};
  r.guard_tripped = true;
  // Moscow time: 09:05:02 there is 06:05:02 UTC.
  const tools::system::LocalTime start{2025, 3, 7, 9, 5, 2, 5, 3 * 3600};
  // Two minutes after the start: 1741327502 + 120 = 1741327622, the expected end time, and 120 is
  // the expected duration.
  const tools::system::LocalTime end{2025, 3, 7, 9, 7, 2, 5, 3 * 3600};
  EXPECT_EQ(Values(MetricsText(&r, start, end, 2)),
            (std::map<std::string, int64_t>{{"last_run_end_timestamp_seconds", 1741327622},
                                            {"last_run_exit_status", 2},
                                            {"last_run_duration_seconds", 120},
                                            {"last_run_created", 2},
                                            {"last_run_deactivated", 1},
                                            {"last_run_renamed", 0},
                                            {"last_run_failed", 2},
                                            {"last_run_employees_with_errors", 1},
                                            {"last_run_run_errors", 3},
                                            {"letters_owed", 3},
                                            {"open_problems", 1},
                                            {"last_run_guard_tripped", 1}}));
  // Which release made the run, in Prometheus' form for a text.
  EXPECT_TRUE(std::regex_search(
      MetricsText(&r, start, end, 2),
      std::regex(R"(\njira_staff_sync_build_info\{version="\d+\.\d+\.\d+"\} 1\n)")));
  // A run that ended before its report counts nothing.
  const auto fatal = Values(MetricsText(nullptr, start, end, 1));
  // Reading with at() throws if the figure is absent, so this also proves that a run without a
  // report still writes its zeros.
  EXPECT_EQ(fatal.at("last_run_created"), 0);
  EXPECT_EQ(fatal.at("last_run_exit_status"), 1);
}

TEST(MetricsTest, UnixTimeOfLocalReadings) {
  struct Case {
    tools::system::LocalTime t;
    int64_t unix_time;
  };
  // The last field is the offset from UTC in seconds and is subtracted from the local reading. The
  // last three rows are one moment: 09:05:02 less three hours is 06:05:02, and 20:05:02 of the day
  // before plus ten hours is 06:05:02 too, which carries the conversion across midnight.
  const Case cases[] = {
      {{1970, 1, 1, 0, 0, 0, 4, 0}, 0},
      {{2025, 3, 7, 9, 5, 2, 5, 3 * 3600}, 1741327502},
      {{2025, 3, 7, 6, 5, 2, 5, 0}, 1741327502},
      {{2025, 3, 6, 20, 5, 2, 4, -10 * 3600}, 1741327502},
  };
  // The hour differs in every row, so printing it is enough to identify the one that failed.
  for (const Case& c : cases) EXPECT_EQ(UnixTime(c.t), c.unix_time) << c.t.hour;
}

}  // namespace
}  // namespace jss::app
