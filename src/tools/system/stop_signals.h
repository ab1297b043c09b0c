// SIGTERM and SIGINT (a `systemctl stop`, a shutdown, Ctrl-C) turned into a
// stop request: the first lets the run finish what is under way and write
// it down, a second ends the process at once.
#pragma once

#include <atomic>
#include <thread>

#include "tools/system/stop_token.h"

namespace jss::tools::system {

// Where a run learns that it is asked to end; tests use a stand-in.
class StopSignals {
 public:
  virtual ~StopSignals() = default;
  // From now on, the first signal requests a stop on `token`.
  virtual void Watch(StopToken& token) = 0;
  // Stops watching; the token is not touched any more.
  virtual void Unwatch() = 0;
  // The signal that asked for the stop; 0 when none did.
  virtual int signal() const = 0;
};

// The process's own SIGTERM and SIGINT. Watch() blocks both in the calling
// thread, which every thread started later inherits, and waits for them on
// a thread of its own (a handler could do nothing of this safely); so it
// must be called before the run starts any thread. A second signal ends the
// process with 128 + its number.
class ProcessStopSignals final : public StopSignals {
 public:
  ~ProcessStopSignals() override { Unwatch(); }
  void Watch(StopToken& token) override;
  void Unwatch() override;
  int signal() const override { return signal_; }

 private:
  std::thread waiter_;
  std::atomic<bool> done_{false};
  std::atomic<int> signal_{0};
};

// "SIGTERM", "SIGINT", or "сигнал" for another one.
const char* SignalName(int signal);

}  // namespace jss::tools::system
