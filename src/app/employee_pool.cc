#include "app/employee_pool.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "tools/logger/buffered_log.h"

namespace jss::app {
namespace {

// How many employees may be started beyond the first one not yet written,
// per worker.
constexpr size_t kWindowPerWorker = 16;

// Forwards to the log of the employee the worker is handling now.
class CurrentLog final : public tools::logger::Logger {
 public:
  void Set(tools::logger::Logger* target) { target_ = target; }
  void LogOutput(std::string_view text, std::string_view prefix, bool isError) override {
    target_->LogOutput(text, prefix, isError);
  }
  tools::system::Env& env() override { return target_->env(); }

 private:
  tools::logger::Logger* target_ = nullptr;
};

}  // namespace

// One employee under way or finished, not yet written.
struct Slot {
  explicit Slot(tools::system::Env& clock) : log(clock) {}
  tools::logger::BufferedLog log;
  std::vector<FailedStep> failures;
  std::exception_ptr failure;  // what ended the process, if anything
  bool finished = false;
};

struct EmployeePool::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  // The list being run, and what is known of it.
  const tools::csv::StaffList* list = nullptr;
  const EmployeeSteps* steps = nullptr;
  size_t next_to_start = 0;
  size_t next_to_write = 0;
  size_t window = 0;
  bool stopping = false;  // no new employee starts
  bool closing = false;   // the workers end
  // The employees started and not yet written, from next_to_write on.
  std::deque<std::unique_ptr<Slot>> slots;
  tools::system::Env* clock = nullptr;
};

struct EmployeePool::Worker {
  CurrentLog log;
  std::unique_ptr<StaffOperations> ops;
  std::thread thread;
};

EmployeePool::EmployeePool(int workers, const WorkerOperations& make, tools::logger::RunLog& log)
    : log_(log), shared_(std::make_unique<Shared>()) {
  shared_->window = kWindowPerWorker * static_cast<size_t>(workers);
  for (int i = 0; i < workers; ++i) {
    auto worker = std::make_unique<Worker>();
    worker->ops = make(worker->log);
    workers_.push_back(std::move(worker));
  }
  for (auto& worker : workers_) {
    worker->thread = std::thread([this, w = worker.get()] { Work(*w); });
  }
}

EmployeePool::~EmployeePool() {
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->closing = true;
  }
  shared_->changed.notify_all();
  for (auto& worker : workers_) worker->thread.join();
}

void EmployeePool::Work(Worker& worker) {
  Shared& s = *shared_;
  std::unique_lock<std::mutex> lock(s.mutex);
  for (;;) {
    s.changed.wait(lock, [&] {
      return s.closing || (s.list && !s.stopping && s.next_to_start < s.list->size() &&
                           s.next_to_start < s.next_to_write + s.window);
    });
    if (s.closing) return;
    const size_t index = s.next_to_start++;
    s.slots.push_back(std::make_unique<Slot>(*s.clock));
    Slot& slot = *s.slots.back();
    const StaffInfo& staff = (*s.list)[index];
    const EmployeeSteps& steps = *s.steps;
    lock.unlock();

    worker.log.Set(&slot.log);
    std::vector<FailedStep> failures;
    std::exception_ptr failure;
    try {
      failures = steps(staff, worker.log, *worker.ops);
    } catch (...) {
      failure = std::current_exception();
    }
    worker.log.Set(nullptr);

    lock.lock();
    slot.failures = std::move(failures);
    slot.failure = failure;
    slot.finished = true;
    if (failure) s.stopping = true;
    s.changed.notify_all();
  }
}

void EmployeePool::Run(const tools::csv::StaffList& list, const EmployeeSteps& steps,
                       const std::function<void(const StaffInfo&, std::vector<FailedStep>)>& done) {
  Shared& s = *shared_;
  std::unique_lock<std::mutex> lock(s.mutex);
  s.list = &list;
  s.steps = &steps;
  s.clock = &log_.env();
  s.next_to_start = s.next_to_write = 0;
  s.stopping = false;
  s.changed.notify_all();

  std::exception_ptr first_failure;
  while (s.next_to_write < list.size()) {
    // The next employee in list order; once the process is ending, only
    // those already under way.
    s.changed.wait(lock, [&] {
      return (!s.slots.empty() && s.slots.front()->finished) || (s.stopping && s.slots.empty());
    });
    if (s.slots.empty()) break;
    std::unique_ptr<Slot> slot = std::move(s.slots.front());
    s.slots.pop_front();
    const size_t index = s.next_to_write;
    lock.unlock();
    slot->log.WriteTo(log_);
    if (slot->failure) {
      if (!first_failure) first_failure = slot->failure;
    } else if (!first_failure) {
      done(list[index], std::move(slot->failures));
    }
    lock.lock();
    ++s.next_to_write;
    s.changed.notify_all();
  }
  s.list = nullptr;
  lock.unlock();
  if (first_failure) std::rethrow_exception(first_failure);
}

}  // namespace jss::app
