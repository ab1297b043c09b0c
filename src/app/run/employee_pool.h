// The one engine that runs the employees of a list: up to N at once (1
// included), each on a worker with services of its own. Each employee's
// records are written to the run log in the order of the list, so that the
// log reads as that of a run that took them one after another; the employee
// at the head of the list writes straight through.
//
// Stopping is decided here and nowhere else: after a stop request on the
// run's token (a fatal failure makes one) no employee starts, those under
// way finish, and every finished employee's records are written in order.
#pragma once

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "app/report/outcome.h"
#include "app/run/staff_services.h"
#include "tools/logger/logger.h"
#include "tools/system/stop_token.h"

namespace jss::app {

// The steps of one employee; see HandleNewcomer.
using EmployeeSteps = std::function<std::vector<Outcome>(
    const StaffInfo& staff, tools::logger::Logger& log, StaffServices& services)>;

// Starts a thread; std::thread's constructor, which throws std::system_error
// when the system refuses (ulimit -u, a unit's TasksMax). Tests refuse.
using StartThread = std::function<std::thread(std::function<void()> body)>;

class EmployeePool {
 public:
  // `workers` threads (at least one), each with services from `make`. When
  // the system refuses a thread, those started end and the pool throws
  // Fatal with the cause, before any employee is handled.
  EmployeePool(int workers, const ServicesFactory& make, tools::logger::RunLog& log,
               tools::system::StopToken& stop, const StartThread& start = nullptr);
  ~EmployeePool();
  EmployeePool(const EmployeePool&) = delete;
  EmployeePool& operator=(const EmployeePool&) = delete;

  // Handles the employees of `list` with `steps`. As soon as the employees
  // before one are written, its records go to the run log and `done` gets
  // its outcomes, in list order. No more than a window of employees beyond
  // the first unwritten one is started, so that one slow employee holds
  // back the output, not the memory; with one worker, none: each employee's
  // records go straight to the run log as they are made. Rows of one login never run side by
  // side: each waits for the one before it, so that the file order decides.
  // Returns how many employees were
  // handled: all of them, or after a stop request those that had started.
  //
  // When an employee's steps end the process (Fatal), the stop is
  // requested, those under way finish, the records of every employee that
  // finished are written in list order, and the Fatal is thrown again.
  // Whatever ends this call, it returns only once no worker is busy with
  // the list, `steps` or `done`.
  size_t Run(const StaffList& list, const EmployeeSteps& steps,
             const std::function<void(const StaffInfo&, std::vector<Outcome>)>& done);

 private:
  struct Shared;
  struct Worker;
  void Work(Worker& worker);
  // Ends the workers and waits for them.
  void Close();

  tools::logger::RunLog& log_;
  tools::system::StopToken& stop_;
  std::unique_ptr<Shared> shared_;
  std::vector<std::unique_ptr<Worker>> workers_;
};

}  // namespace jss::app
