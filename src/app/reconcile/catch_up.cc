/*
 * Widens the configured window to reach the last finished run, up to a cap.
 */
#include "app/reconcile/catch_up.h"

#include <algorithm>

namespace jss::app {

CatchUpWindow ChooseWindow(int64_t catch_up_days, const std::optional<tools::csv::Date>& watermark,
                           const tools::csv::Date& today) {
  using tools::csv::AddDays;
  using tools::csv::DayNumber;
  CatchUpWindow w;
  // Clamped while still 64-bit, so the narrowing cannot overflow.
  w.days = static_cast<int>(std::clamp<int64_t>(catch_up_days, 0, kMostWindowDays));
  w.why = "по настройке catchUpDays";
  if (!watermark) return w;
  // The mornings after the last finished one and before today.
  const int missed = DayNumber(today) - DayNumber(*watermark) - 1;
  if (missed > w.days) {
    w.days = std::min(missed, kMostWindowDays);
    w.why = "последний завершённый запуск был " + tools::csv::FormatDate(*watermark);
  }
  if (missed > kMostWindowDays) {
    // Watermark on day 0, today day 100: 99 missed, the window takes 40 to 99, leaving 1 to 39.
    w.uncovered = {AddDays(*watermark, 1), AddDays(today, -kMostWindowDays - 1)};
  }
  return w;
}

}  // namespace jss::app
