// One employee's records, kept back while other employees are handled at
// the same time, and written to the run log later, in the order of the
// staff file, each with the time stamp of the moment it was made. Once the
// employees before it are written, the employee's log follows the run log:
// what was kept is written, and every later record goes straight through,
// so that a run that is killed loses nothing of the employee at the head.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "tools/logger/logger.h"

namespace jss::tools::logger {

class BufferedLog final : public Logger {
 public:
  // `clock` gives the time stamps (and the clock seen through env()); it is
  // the run log's environment, where console writes go once following.
  explicit BufferedLog(system::Env& clock);

  // Thread-safe with respect to Follow and WriteTo.
  void LogOutput(std::string_view text, std::string_view prefix, bool isError = false) override;
  // Console writes are kept too, in their place among the records.
  system::Env& env() override { return env_; }

  // Writes everything kept, in order, and forgets it. Throws Fatal as
  // RunLog::LogOutput does.
  void WriteTo(RunLog& log);

  // WriteTo, then sends every later record and console write straight to
  // `log`, which must outlive this. Throws Fatal as WriteTo does; a record
  // made later throws it to its maker.
  void Follow(RunLog& log);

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
    KeepingEnv(system::Env& clock, BufferedLog& owner) : clock_(clock), owner_(owner) {}
    system::LocalTime Now() override { return clock_.Now(); }
    void WriteStdout(std::string_view text) override;
    void WriteStdoutLine(std::string_view text) override;
    void WriteStderr(std::string_view text) override { clock_.WriteStderr(text); }
    int TerminalWidth() override { return clock_.TerminalWidth(); }
    const char* GetEnv(const char* name) override { return clock_.GetEnv(name); }
    bool OnJournal(int fd) override { return clock_.OnJournal(fd); }

   private:
    system::Env& clock_;
    BufferedLog& owner_;
  };
  void WriteKept(RunLog& log);

  std::mutex mutex_;
  std::vector<Entry> entries_;
  RunLog* through_ = nullptr;  // following this run log
  KeepingEnv env_;
};

}  // namespace jss::tools::logger
