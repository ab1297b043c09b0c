// Employees handled side by side: up to N at once, each on a worker with
// operations of its own, each employee's records kept back and written to
// the run log in the order of the list, so that the log reads as that of a
// run that took them one after another.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/process_users.h"
#include "app/staff_operations.h"
#include "tools/csv/staff_list.h"
#include "tools/logger/logger.h"

namespace jss::app {

// Makes the operations of one worker, which log through `log`.
using WorkerOperations =
    std::function<std::unique_ptr<StaffOperations>(tools::logger::Logger& log)>;

// The steps of one employee; see HandleNewcomer.
using EmployeeSteps = std::function<std::vector<FailedStep>(
    const StaffInfo& staff, tools::logger::Logger& log, StaffOperations& ops)>;

class EmployeePool {
 public:
  // `workers` threads, each with operations from `make`.
  EmployeePool(int workers, const WorkerOperations& make, tools::logger::RunLog& log);
  ~EmployeePool();
  EmployeePool(const EmployeePool&) = delete;
  EmployeePool& operator=(const EmployeePool&) = delete;

  // Handles every employee of `list` with `steps`. As soon as the employees
  // before one are written, its records go to the run log and `done` gets
  // its failed steps, in list order. No more than a window of employees
  // beyond the first unwritten one is started, so that one slow employee
  // holds back the output, not the memory.
  //
  // When an employee's steps end the process (Fatal), no further employee
  // is started, those under way finish, the records of every employee that
  // finished are written in list order, and the Fatal is thrown again.
  void Run(const tools::csv::StaffList& list, const EmployeeSteps& steps,
           const std::function<void(const StaffInfo&, std::vector<FailedStep>)>& done);

 private:
  struct Shared;
  struct Worker;
  void Work(Worker& worker);

  tools::logger::RunLog& log_;
  std::unique_ptr<Shared> shared_;
  std::vector<std::unique_ptr<Worker>> workers_;
};

}  // namespace jss::app
