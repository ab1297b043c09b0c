/*
 * Handles a server's request to slow down: it reads the Retry-After value, holds requests back for
 * that long and words the log message. Threads that share a SharedPacer share one deadline, so a
 * pause asked for by one delays the requests of the others too.
 */
#include "atlassian/client/rate_limit.h"

#include <time.h>

#include <algorithm>

namespace jss::atlassian {
namespace {

// Longer than any wait that is honoured, and far from overflowing.
constexpr std::chrono::seconds kVeryLong{999999999};

}  // namespace

void SharedPacer::BeforeRequest() {
  // Waiting releases the mutex, so another thread can move the deadline meanwhile; the loop checks
  // it again after each wake-up.
  std::unique_lock<std::mutex> lock(mutex_);
  while (std::chrono::steady_clock::now() < until_) resumed_.wait_until(lock, until_);
}

void SharedPacer::Pause(std::chrono::milliseconds wait) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The later deadline wins: a 5-second pause does not cut short one with 30 seconds left.
    until_ = std::max(until_, std::chrono::steady_clock::now() + wait);
  }
  BeforeRequest();
}

std::chrono::system_clock::time_point SharedPacer::Now() {
  return std::chrono::system_clock::now();
}

std::optional<std::chrono::milliseconds> ParseRetryAfter(
    std::string_view value, std::chrono::system_clock::time_point now) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (value.empty()) return std::nullopt;
  if (value.find_first_not_of("0123456789") == std::string_view::npos) {
    // Nine digits fit a long on any platform; longer numbers are not converted at all.
    if (value.size() > 9) return kVeryLong;
    return std::chrono::seconds(std::stol(std::string(value)));
  }
  // The three date forms HTTP allows (RFC 9110, section 5.6.7), in GMT.
  const std::string text(value);
  for (const char* format :
       {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT", "%a %b %e %H:%M:%S %Y"}) {
    struct tm tm {};
    const char* end = ::strptime(text.c_str(), format, &tm);
    // The whole text must match, so a date with anything after it is refused.
    if (!end || *end != '\0') continue;
    const time_t at = ::timegm(&tm);
    if (at == -1) continue;
    // A date centuries away does not fit the clock's nanoseconds: it is
    // simply "very long".
    const time_t now_seconds = std::chrono::system_clock::to_time_t(now);
    if (at > now_seconds && at - now_seconds > kVeryLong.count()) return kVeryLong;
    const auto wait = std::chrono::system_clock::from_time_t(at) - now;
    // A date already past means no wait, which differs from nullopt for an unreadable value.
    if (wait <= std::chrono::milliseconds::zero()) return std::chrono::milliseconds::zero();
    return std::chrono::duration_cast<std::chrono::milliseconds>(wait);
  }
  return std::nullopt;
}

std::string RetryMessage(std::chrono::milliseconds wait, int status, int retry, int max_retries) {
  // Rounded up, so 1500 ms is shown as 2 seconds and 1 ms as 1, not 0.
  const long long seconds = (wait.count() + 999) / 1000;
  return "Сервер Jira просит повторить запрос через " + std::to_string(seconds) +
         " с (код ответа " + std::to_string(status) + "), повтор " + std::to_string(retry) +
         " из " + std::to_string(max_retries);
}

}  // namespace jss::atlassian
