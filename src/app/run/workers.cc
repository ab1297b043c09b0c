/*
 * Hands the run's lists either to a pool kept for later lists or to the calling thread, and
 * returns how many employees were handled.
 */
#include "app/run/workers.h"

#include <algorithm>

namespace jss::app {

// The clamp comes before the cast to int, so a huge setting cannot overflow: 0 gives 1 worker,
// 1000 gives 256.
Workers::Workers(int64_t parallel, const ServicesFactory& services, tools::logger::RunLog& log,
                 tools::system::StopToken& stop)
    : count_(static_cast<int>(std::clamp<int64_t>(parallel, 1, kMostWorkers))),
      services_(services),
      log_(log),
      stop_(stop) {}

size_t Workers::Run(const StaffList& list, const EmployeeSteps& steps, const EmployeeDone& done) {
  if (list.empty() || stop_.stop_requested()) return 0;
  // Made only when there is work for it.
  if (!pool_) pool_ = std::make_unique<EmployeePool>(count_, services_, log_, stop_);
  return pool_->Run(list, steps, done);
}

size_t Workers::RunHere(const StaffList& list, const EmployeeSteps& steps,
                        const EmployeeDone& done) {
  size_t handled = 0;
  for (const StaffInfo& staff : list) {
    // Asked before each person, so an employee already begun still reaches done and is counted.
    if (stop_.stop_requested()) break;
    if (!own_) own_ = services_(log_);
    done(staff, steps(staff, log_, *own_));
    ++handled;
  }
  return handled;
}

std::string HandledText(size_t handled, size_t total) {
  return handled < total ? "обработаны " + std::to_string(handled) + " из " + std::to_string(total)
                         : std::string("обработаны");
}

}  // namespace jss::app
