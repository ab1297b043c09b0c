// Jira's rate limits: a server that answers 429 (or 503 under load) with
// Retry-After has not processed the request, and says when to send it again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace jss::atlassian {

// Where waits asked by the server happen: a pool of workers pauses as a
// whole, so that it does not go on hammering a server that asked for a
// pause. Tests record the waits instead.
class RequestPacer {
 public:
  virtual ~RequestPacer() = default;
  // Blocks while a pause asked by the server lasts.
  virtual void BeforeRequest() = 0;
  // The server asked for `wait` before the next request.
  virtual void Pause(std::chrono::milliseconds wait) = 0;
  // The clock that HTTP dates in Retry-After are measured against.
  virtual std::chrono::system_clock::time_point Now() = 0;
};

// One pause for every thread that sends requests: while it lasts, no request
// of the run goes out.
class SharedPacer final : public RequestPacer {
 public:
  void BeforeRequest() override;
  void Pause(std::chrono::milliseconds wait) override;
  std::chrono::system_clock::time_point Now() override;

 private:
  std::mutex mutex_;
  std::condition_variable resumed_;
  std::chrono::steady_clock::time_point until_{};
};

struct RetryPolicy {
  int max_retries = 0;                // 0: a 429 or 503 fails at once
  std::chrono::seconds max_wait{60};  // a longer wait is not honoured
  RequestPacer* pacer = nullptr;      // none: no retries
  // Logs the wait as an information record of the calling operation.
  std::function<void(const std::string& text)> log;
};

// The wait a Retry-After value asks for: delta seconds ("120"), or an HTTP
// date (IMF-fixdate, RFC 850 or asctime form) measured from `now` (a date
// in the past asks for no wait). Nothing for a value that is neither.
std::optional<std::chrono::milliseconds> ParseRetryAfter(std::string_view value,
                                                         std::chrono::system_clock::time_point now);

// "Сервер Jira просит повторить запрос через <s> с (код ответа <status>),
// повтор <n> из <max>", the wait rounded up to whole seconds.
std::string RetryMessage(std::chrono::milliseconds wait, int status, int retry, int max_retries);

}  // namespace jss::atlassian
