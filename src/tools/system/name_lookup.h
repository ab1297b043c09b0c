// Name lookups with a deadline. getaddrinfo() itself cannot be bounded, so
// it runs on a helper thread that is abandoned when the deadline passes (or
// the run is aborted) and cleans up after itself when it ends.
#pragma once

#include <netdb.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "tools/system/stop_token.h"

namespace jss::tools::system {

// getaddrinfo() or a stand-in for tests; results are freed with
// freeaddrinfo().
using Resolver = std::function<int(const char* host, const char* service, const addrinfo* hints,
                                   addrinfo** result)>;

struct LookupResult {
  enum class Status {
    kDone,     // `rc` is getaddrinfo()'s result; `addresses` on success
    kTimeout,  // the deadline passed first
    kAborted,  // `stop` asked for an abort first
  };
  Status status = Status::kTimeout;
  int rc = 0;
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses{nullptr, ::freeaddrinfo};
};

// TCP addresses of `host` for `service` (a port number), any family.
LookupResult LookUp(const std::string& host, const std::string& service,
                    std::chrono::steady_clock::time_point deadline, const Resolver& resolve,
                    const StopToken* stop = nullptr);

}  // namespace jss::tools::system
