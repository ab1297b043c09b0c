/*
 * Raises the flags of a stop, halt or abort and calls the subscribed wake functions. Each request
 * sets its flags before Wake() takes the mutex, so a waiter that subscribes first and then looks
 * at the token cannot miss it.
 */
#include "tools/system/stop_token.h"

namespace jss::tools::system {

void StopToken::RequestStop() {
  if (stop_.exchange(true, std::memory_order_acq_rel)) return;
  Wake();
}

void StopToken::RequestHalt() {
  const bool stopped = stop_.exchange(true, std::memory_order_acq_rel);
  const bool halted = halt_.exchange(true, std::memory_order_acq_rel);
  // A halt after a plain stop still wakes the waiters, because one flag is new.
  if (stopped && halted) return;
  Wake();
}

void StopToken::RequestAbort() {
  const bool stopped = stop_.exchange(true, std::memory_order_acq_rel);
  const bool halted = halt_.exchange(true, std::memory_order_acq_rel);
  const bool aborted = abort_.exchange(true, std::memory_order_acq_rel);
  if (stopped && halted && aborted) return;
  Wake();
}

void StopToken::Wake() {
  // The callbacks run under the mutex, so none may create or destroy a Subscription on this token:
  // that would deadlock.
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& wake : waiters_) wake();
}

StopToken::Subscription::Subscription(StopToken& token, std::function<void()> wake)
    : token_(token) {
  std::lock_guard<std::mutex> lock(token_.mutex_);
  it_ = token_.waiters_.insert(token_.waiters_.end(), std::move(wake));
}

StopToken::Subscription::~Subscription() {
  // Waits for a Wake() in progress; afterwards the callback is not called again.
  std::lock_guard<std::mutex> lock(token_.mutex_);
  token_.waiters_.erase(it_);
}

}  // namespace jss::tools::system
