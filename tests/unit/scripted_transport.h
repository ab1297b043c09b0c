// A network layer that answers from a script and records what was sent,
// for tests of what the Jira client makes of each answer.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "atlassian/client/rate_limit.h"
#include "atlassian/client/transport.h"

namespace jss::atlassian {

// Answers from a script and records what was sent.
class ScriptedTransport : public HttpTransport {
 public:
  std::deque<HttpExchange> answers;
  std::vector<HttpRequest> sent;

  HttpExchange RoundTrip(const HttpRequest& request) override {
    std::lock_guard<std::mutex> lock(mutex_);
    sent.push_back(request);
    if (answers.empty()) {
      return {HttpResponse{.status = 200,
                           .status_text = "200 OK",
                           .content_type = "application/json",
                           .location = "",
                           .retry_after = "",
                           .body = "{}",
                           .body_error = ""},
              ""};
    }
    HttpExchange next = answers.front();
    answers.pop_front();
    return next;
  }

 private:
  std::mutex mutex_;
};

inline HttpExchange Answer(int status, std::string status_text, std::string content_type = "",
                           std::string body = "", std::string location = "",
                           std::string body_error = "", std::string retry_after = "") {
  return {HttpResponse{.status = status,
                       .status_text = std::move(status_text),
                       .content_type = std::move(content_type),
                       .location = std::move(location),
                       .retry_after = std::move(retry_after),
                       .body = std::move(body),
                       .body_error = std::move(body_error)},
          ""};
}

// Records the waits instead of sleeping; the clock stands still at
// 2025-03-07 09:05:02 UTC.
class RecordingPacer final : public RequestPacer {
 public:
  std::vector<std::chrono::milliseconds> pauses;
  int before = 0;
  void BeforeRequest() override { ++before; }
  void Pause(std::chrono::milliseconds wait) override { pauses.push_back(wait); }
  std::chrono::system_clock::time_point Now() override {
    return std::chrono::system_clock::from_time_t(1741338302);
  }
};

}  // namespace jss::atlassian
