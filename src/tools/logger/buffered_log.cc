/*
 * Queues records and console writes in one list until a run log takes them. While through_ is
 * null, entries are added; once Follow sets it, calls are forwarded. mutex_ guards both and stays
 * held during replay and forwarding, so nothing overtakes a kept entry.
 */
#include "tools/logger/buffered_log.h"

namespace jss::tools::logger {

BufferedLog::BufferedLog(system::Env& clock) : env_(clock, *this) {}

void BufferedLog::LogOutput(std::string_view text, std::string_view prefix, bool isError) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (through_) return through_->LogOutput(text, prefix, isError);
  entries_.push_back({false, std::string(text), std::string(prefix), isError, env_.Now()});
}

void BufferedLog::KeepingEnv::WriteStdout(std::string_view text) {
  std::lock_guard<std::mutex> lock(owner_.mutex_);
  if (owner_.through_) return owner_.through_->env().WriteStdout(text);
  owner_.entries_.push_back({true, std::string(text), "", false, {}});
}

void BufferedLog::KeepingEnv::WriteStdoutLine(std::string_view text) {
  std::lock_guard<std::mutex> lock(owner_.mutex_);
  if (owner_.through_) return owner_.through_->env().WriteStdoutLine(text);
  // The line feed is stored with the text because WriteKept replays it through WriteStdout, which
  // gets no line feed added here.
  owner_.entries_.push_back({true, std::string(text) + "\n", "", false, {}});
}

// The caller holds mutex_. If the third of five entries throws, done is 2 and three entries
// remain.
void BufferedLog::WriteKept(RunLog& log) {
  // Forgotten as written: a failure part-way must not write a record twice.
  size_t done = 0;
  try {
    for (; done < entries_.size(); ++done) {
      const Entry& e = entries_[done];
      if (e.console_only) {
        log.env().WriteStdout(e.text);
      } else {
        log.LogOutputAt(e.stamp, e.text, e.prefix, e.is_error);
      }
    }
  } catch (...) {
    entries_.erase(entries_.begin(), entries_.begin() + static_cast<ptrdiff_t>(done));
    throw;
  }
  entries_.clear();
}

void BufferedLog::WriteTo(RunLog& log) {
  std::lock_guard<std::mutex> lock(mutex_);
  WriteKept(log);
}

void BufferedLog::Follow(RunLog& log) {
  std::lock_guard<std::mutex> lock(mutex_);
  WriteKept(log);
  // Set last: if WriteKept throws, later records are still kept.
  through_ = &log;
}

}  // namespace jss::tools::logger
