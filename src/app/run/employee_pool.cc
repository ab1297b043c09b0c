#include "app/run/employee_pool.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>

#include "tools/logger/buffered_log.h"
#include "tools/text/utf8.h"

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
  std::vector<Outcome> outcomes;
  std::exception_ptr failure;  // what ended the process, if anything
  bool finished = false;
  bool following = false;  // its records go straight to the run log
};

struct EmployeePool::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  // The list being run, and what is known of it.
  const StaffList* list = nullptr;
  const EmployeeSteps* steps = nullptr;
  size_t next_to_start = 0;
  size_t next_to_write = 0;
  size_t window = 0;
  bool closing = false;  // the workers end
  int busy = 0;          // workers inside an employee's steps
  // The employees started and not yet written, from next_to_write on.
  std::deque<std::unique_ptr<Slot>> slots;
  // The logins of the employees under way, letter case aside as Jira
  // compares them: two rows of one login never run side by side, or Jira's
  // final state would depend on which came last.
  std::multiset<std::string> running;
  tools::system::Env* clock = nullptr;
};

struct EmployeePool::Worker {
  CurrentLog log;
  std::unique_ptr<StaffServices> services;
  std::thread thread;
};

EmployeePool::EmployeePool(int workers, const ServicesFactory& make, tools::logger::RunLog& log,
                           tools::system::StopToken& stop, const StartThread& start)
    : log_(log), stop_(stop), shared_(std::make_unique<Shared>()) {
  if (workers < 1) workers = 1;
  // A single worker takes each employee only once the one before is
  // written: every record goes straight to the run log as it is made, so
  // that a record that fails, or a kill, finds nothing done unrecorded.
  shared_->window = workers == 1 ? 1 : kWindowPerWorker * static_cast<size_t>(workers);
  for (int i = 0; i < workers; ++i) {
    auto worker = std::make_unique<Worker>();
    worker->services = make(worker->log);
    workers_.push_back(std::move(worker));
  }
  try {
    for (auto& worker : workers_) {
      std::function<void()> body = [this, w = worker.get()] { Work(*w); };
      worker->thread = start ? start(std::move(body)) : std::thread(std::move(body));
    }
  } catch (const std::system_error& e) {
    // (ulimit -u, a unit's TasksMax): a report instead of std::terminate.
    Close();
    throw tools::logger::Fatal("не удалось запустить поток обработки сотрудников: " +
                               e.code().message());
  }
}

EmployeePool::~EmployeePool() {
  Close();
}

void EmployeePool::Close() {
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->closing = true;
  }
  shared_->changed.notify_all();
  for (auto& worker : workers_) {
    if (worker->thread.joinable()) worker->thread.join();
  }
}

void EmployeePool::Work(Worker& worker) {
  Shared& s = *shared_;
  std::unique_lock<std::mutex> lock(s.mutex);
  for (;;) {
    s.changed.wait(lock, [&] {
      return s.closing || (s.list && !stop_.stop_requested() && s.next_to_start < s.list->size() &&
                           s.next_to_start < s.next_to_write + s.window &&
                           !s.running.contains(tools::text::ToLower((*s.list)[s.next_to_start].AdLogin)));
    });
    if (s.closing) return;
    const size_t index = s.next_to_start++;
    s.slots.push_back(std::make_unique<Slot>(*s.clock));
    Slot& slot = *s.slots.back();
    const StaffInfo& staff = (*s.list)[index];
    const EmployeeSteps& steps = *s.steps;
    ++s.busy;
    const std::string login_key = tools::text::ToLower(staff.AdLogin);
    s.running.insert(login_key);
    // The head of the list waits for nobody: its records go straight to the
    // run log from the first one (nothing is kept yet, so nothing is written
    // here).
    if (index == s.next_to_write) {
      slot.following = true;
      slot.log.Follow(log_);
    }
    lock.unlock();

    worker.log.Set(&slot.log);
    std::vector<Outcome> outcomes;
    std::exception_ptr failure;
    try {
      outcomes = steps(staff, worker.log, *worker.services);
    } catch (...) {
      failure = std::current_exception();
    }
    worker.log.Set(nullptr);
    // Before the slot is marked finished, so that no employee starts in
    // between; the token's waiters take the pool's lock to wake.
    if (failure) stop_.RequestStop();

    lock.lock();
    slot.outcomes = std::move(outcomes);
    slot.failure = failure;
    slot.finished = true;
    --s.busy;
    s.running.erase(s.running.find(login_key));
    s.changed.notify_all();
  }
}

size_t EmployeePool::Run(const StaffList& list, const EmployeeSteps& steps,
                         const std::function<void(const StaffInfo&, std::vector<Outcome>)>& done) {
  Shared& s = *shared_;
  const tools::system::StopToken::Subscription wake(stop_, [&s] {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.changed.notify_all();
  });
  std::unique_lock<std::mutex> lock(s.mutex);
  s.list = &list;
  s.steps = &steps;
  s.clock = &log_.env();
  s.next_to_start = s.next_to_write = 0;
  s.changed.notify_all();

  std::exception_ptr first_failure;
  try {
    while (s.next_to_write < list.size()) {
      // The next employee in list order; once stopping, only those already
      // under way.
      s.changed.wait(lock, [&] {
        if (!s.slots.empty()) return s.slots.front()->finished || !s.slots.front()->following;
        return stop_.stop_requested();
      });
      if (s.slots.empty()) break;
      Slot& front = *s.slots.front();
      if (!front.finished) {
        // The head's later records need not wait for anyone.
        front.following = true;
        lock.unlock();
        front.log.Follow(log_);
        lock.lock();
        continue;
      }
      std::unique_ptr<Slot> slot = std::move(s.slots.front());
      s.slots.pop_front();
      const size_t index = s.next_to_write;
      lock.unlock();
      slot->log.WriteTo(log_);
      if (slot->failure) {
        if (!first_failure) first_failure = slot->failure;
      } else if (!first_failure) {
        done(list[index], std::move(slot->outcomes));
      }
      lock.lock();
      ++s.next_to_write;
      s.changed.notify_all();
    }
  } catch (...) {
    // The log could not be written, or `done` failed: nothing new starts,
    // and the workers let go of the list and the steps before they go.
    if (lock.owns_lock()) lock.unlock();
    stop_.RequestStop();
    lock.lock();
    s.changed.wait(lock, [&] { return s.busy == 0; });
    s.slots.clear();
    s.list = nullptr;
    s.steps = nullptr;
    throw;
  }
  const size_t handled = s.next_to_write;
  s.slots.clear();
  s.list = nullptr;
  s.steps = nullptr;
  lock.unlock();
  if (first_failure) std::rethrow_exception(first_failure);
  return handled;
}

}  // namespace jss::app
