// A request that the run end early, seen by everything that waits.
//
// Three levels: a stop lets what is under way finish (no new employee
// starts, every finished employee's records are written); a halt also lets
// no new request go out, the one under way finishing (a record of the run
// could not be written: nothing more may change unrecorded); an abort also
// cuts the waits of what is under way short (network exchanges end as "no
// answer"). A fatal failure asks for a stop; the signal handling of the
// process maps its signals onto a stop and an abort.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <mutex>

namespace jss::tools::system {

class StopToken {
 public:
  StopToken() = default;
  StopToken(const StopToken&) = delete;
  StopToken& operator=(const StopToken&) = delete;

  // Each may be called from any thread, more than once; the first call of
  // each wakes every waiter that subscribed. A halt is also a stop, an
  // abort also a halt.
  void RequestStop();
  void RequestHalt();
  void RequestAbort();

  bool stop_requested() const { return stop_.load(std::memory_order_acquire); }
  bool halt_requested() const { return halt_.load(std::memory_order_acquire); }
  bool abort_requested() const { return abort_.load(std::memory_order_acquire); }

  // Calls `wake` (on the requesting thread) whenever a stop or an abort is
  // requested, while the subscription lives. A waiter wakes itself with it
  // and then looks at the token.
  class Subscription {
   public:
    Subscription(StopToken& token, std::function<void()> wake);
    ~Subscription();
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

   private:
    StopToken& token_;
    std::list<std::function<void()>>::iterator it_;
  };

 private:
  void Wake();

  std::atomic<bool> stop_{false};
  std::atomic<bool> halt_{false};
  std::atomic<bool> abort_{false};
  std::mutex mutex_;
  std::list<std::function<void()>> waiters_;
};

}  // namespace jss::tools::system
