// One employee's records, kept back while other employees are handled at
// the same time, and written to the run log later, in the order of the
// staff file, each with the time stamp of the moment it was made.
#pragma once

#include <string>
#include <vector>

#include "tools/logger/logger.h"

namespace jss::tools::logger {

class BufferedLog final : public Logger {
 public:
  // `clock` gives the time stamps (and the clock seen through env()).
  explicit BufferedLog(system::Env& clock);

  void LogOutput(std::string_view text, std::string_view prefix, bool isError = false) override;
  // Console writes are kept too, in their place among the records.
  system::Env& env() override { return env_; }

  // Writes everything kept, in order, and forgets it. Throws Fatal as
  // RunLog::LogOutput does.
  void WriteTo(RunLog& log);

 private:
  struct Entry {
    bool console_only = false;
    std::string text;
    std::string prefix;
    bool is_error = false;
    system::LocalTime stamp;
  };
  class KeepingEnv final : public system::Env {
   public:
    KeepingEnv(system::Env& clock, std::vector<Entry>& entries)
        : clock_(clock), entries_(entries) {}
    system::LocalTime Now() override { return clock_.Now(); }
    void WriteStdout(std::string_view text) override;
    void WriteStdoutLine(std::string_view text) override;
    void WriteStderr(std::string_view text) override { clock_.WriteStderr(text); }
    int TerminalWidth() override { return clock_.TerminalWidth(); }

   private:
    system::Env& clock_;
    std::vector<Entry>& entries_;
  };

  std::vector<Entry> entries_;
  KeepingEnv env_;
};

}  // namespace jss::tools::logger
