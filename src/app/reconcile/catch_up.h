// How far back a reconciling run looks: the mornings missed since the last
// finished run (the state's watermark), at least catchUpDays, at most 60
// days; the mornings beyond that are named, for the administrator to cover
// once with a full reconciliation.
#pragma once

#include <optional>
#include <string>

#include "tools/csv/calendar.h"

namespace jss::app {

inline constexpr int kMostWindowDays = 60;

struct CatchUpWindow {
  int days = 0;     // past days whose hires (and dismissals) still count
  std::string why;  // for the run's record: "по настройке catchUpDays" or the last run
  // The missed mornings the window cannot reach, first and last.
  std::optional<std::pair<tools::csv::Date, tools::csv::Date>> uncovered;
};

CatchUpWindow ChooseWindow(int64_t catch_up_days, const std::optional<tools::csv::Date>& watermark,
                           const tools::csv::Date& today);

}  // namespace jss::app
