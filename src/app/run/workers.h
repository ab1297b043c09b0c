// The workers of one run: the employee pool, made on first use, and the
// main thread's own services for lists that need no request. Every stage
// of the run hands its lists to them, so that the stop request, the order
// of the log and the number of connections are decided in one place.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/report/outcome.h"
#include "app/run/employee_pool.h"
#include "app/run/staff_services.h"
#include "tools/logger/logger.h"
#include "tools/system/stop_token.h"

namespace jss::app {

// At most this many workers, whatever the settings say.
inline constexpr int64_t kMostWorkers = 256;

using EmployeeDone = std::function<void(const StaffInfo&, std::vector<Outcome>)>;

class Workers {
 public:
  // `parallel` workers (clamped to 1..kMostWorkers), each with services
  // from `services`.
  Workers(int64_t parallel, const ServicesFactory& services, tools::logger::RunLog& log,
          tools::system::StopToken& stop);

  int count() const { return count_; }
  const ServicesFactory& services() const { return services_; }
  tools::logger::RunLog& log() { return log_; }
  tools::system::StopToken& stop() { return stop_; }

  // Runs `steps` for each of `list` on the pool (EmployeePool::Run).
  // Returns how many were handled: all, unless a stop came.
  size_t Run(const StaffList& list, const EmployeeSteps& steps, const EmployeeDone& done);

  // The same in order on this thread, for a list whose steps send no
  // request: no worker is woken for each of thousands of people.
  size_t RunHere(const StaffList& list, const EmployeeSteps& steps, const EmployeeDone& done);

 private:
  const int count_;
  const ServicesFactory& services_;
  tools::logger::RunLog& log_;
  tools::system::StopToken& stop_;
  std::unique_ptr<EmployeePool> pool_;
  std::unique_ptr<StaffServices> own_;
};

// After a stop the closing record of a phase says how far it got:
// "обработаны 3 из 16"; "обработаны" when all were.
std::string HandledText(size_t handled, size_t total);

}  // namespace jss::app
