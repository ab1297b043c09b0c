/*
 * Runs the resolver on a detached thread and waits for it under a mutex until it finishes, the
 * deadline passes or an abort is requested. Caller and helper share one Lookup through a
 * shared_ptr, so it lives until the later of the two lets go. The `done` and `abandoned` flags
 * tell each side what the other has decided.
 */
#include "tools/system/name_lookup.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace jss::tools::system {
namespace {

// How often a waiter looks at the stop token.
constexpr std::chrono::milliseconds kStopPoll{100};

// Shared between the caller and a helper thread that may outlive the call.
struct Lookup {
  // Guards all the fields below.
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  bool abandoned = false;
  int rc = 0;
  addrinfo* result = nullptr;
};

}  // namespace

LookupResult LookUp(const std::string& host, const std::string& service,
                    std::chrono::steady_clock::time_point deadline, const Resolver& resolve,
                    const StopToken* stop) {
  auto lookup = std::make_shared<Lookup>();
  // Everything is captured by value: the thread may still run after the caller's strings and
  // resolver are gone.
  std::thread([lookup, host, service, resolve] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = resolve(host.c_str(), service.c_str(), &hints, &found);
    std::lock_guard<std::mutex> lock(lookup->mutex);
    // Nobody is waiting any more, so the helper frees the list itself.
    if (lookup->abandoned) {
      if (rc == 0 && found) ::freeaddrinfo(found);
      return;
    }
    lookup->rc = rc;
    lookup->result = rc == 0 ? found : nullptr;
    lookup->done = true;
    lookup->done_cv.notify_one();
  }).detach();

  LookupResult out;
  std::unique_lock<std::mutex> lock(lookup->mutex);
  for (;;) {
    if (stop && stop->abort_requested()) {
      out.status = LookupResult::Status::kAborted;
      break;
    }
    // Nothing notifies the condition variable on an abort, so with a token each wait is cut to at
    // most kStopPoll and the token is looked at again.
    const auto until =
        stop ? std::min(deadline, std::chrono::steady_clock::now() + kStopPoll) : deadline;
    if (lookup->done_cv.wait_until(lock, until, [&] { return lookup->done; })) {
      out.status = LookupResult::Status::kDone;
      out.rc = lookup->rc;
      // Ownership of the list passes to the caller; after a failed lookup this is null.
      out.addresses.reset(lookup->result);
      return out;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      out.status = LookupResult::Status::kTimeout;
      break;
    }
  }
  // The lock is still held, so a helper that has not yet stored its result will see this flag.
  lookup->abandoned = true;
  return out;
}

}  // namespace jss::tools::system
