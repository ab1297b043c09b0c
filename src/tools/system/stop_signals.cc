/*
 * Blocks the two stop signals and collects them synchronously on a waiter thread, which records
 * the first one and requests a stop on the token. The waiter wakes at every poll interval to check
 * `done_`, so Unwatch() can join it without sending a signal.
 */
#include "tools/system/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <ctime>

namespace jss::tools::system {
namespace {

// How often the waiter looks whether it is still wanted.
constexpr long kPollNanoseconds = 100'000'000;

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

void ProcessStopSignals::Watch(StopToken& token) {
  const sigset_t set = StopSet();
  // Must come before the thread starts: the waiter inherits the mask, and sigtimedwait needs the
  // signals blocked.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  done_ = false;
  waiter_ = std::thread([this, &token, set] {
    const timespec poll{0, kPollNanoseconds};
    while (!done_) {
      const int received = sigtimedwait(&set, nullptr, &poll);
      // A timeout or an interruption returns -1; just check `done_` again.
      if (received <= 0) continue;
      if (signal_ != 0) _exit(128 + received);  // the second one: at once
      signal_ = received;
      token.RequestStop();
    }
  });
}

void ProcessStopSignals::Unwatch() {
  done_ = true;
  // Takes up to one poll interval. Repeated calls, such as the one from the destructor, find
  // nothing to join.
  if (waiter_.joinable()) waiter_.join();
}

const char* SignalName(int signal) {
  switch (signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    default:
      return "сигнал";
  }
}

}  // namespace jss::tools::system
