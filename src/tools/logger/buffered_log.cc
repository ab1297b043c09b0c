#include "tools/logger/buffered_log.h"

namespace jss::tools::logger {

BufferedLog::BufferedLog(system::Env& clock) : env_(clock, entries_) {}

void BufferedLog::LogOutput(std::string_view text, std::string_view prefix, bool isError) {
  entries_.push_back({false, std::string(text), std::string(prefix), isError, env_.Now()});
}

void BufferedLog::KeepingEnv::WriteStdout(std::string_view text) {
  entries_.push_back({true, std::string(text), "", false, {}});
}

void BufferedLog::KeepingEnv::WriteStdoutLine(std::string_view text) {
  entries_.push_back({true, std::string(text) + "\n", "", false, {}});
}

void BufferedLog::WriteTo(RunLog& log) {
  for (const Entry& e : entries_) {
    if (e.console_only) {
      log.env().WriteStdout(e.text);
    } else {
      log.LogOutputAt(e.stamp, e.text, e.prefix, e.is_error);
    }
  }
  entries_.clear();
}

}  // namespace jss::tools::logger
