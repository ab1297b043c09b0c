// A fixed clock and captured standard streams for tests.
#pragma once

#include <map>
#include <string>

#include "tools/system/env.h"

namespace jss::testing {

class FakeEnv : public tools::system::Env {
 public:
  tools::system::LocalTime now{2025, 3, 7, 9, 5, 2, 5, 3 * 3600};
  std::string out;
  std::string err;
  int terminal_width = 0;

  tools::system::LocalTime Now() override { return now; }
  void WriteStdout(std::string_view text) override { out += text; }
  void WriteStderr(std::string_view text) override { err += text; }
  void WriteStdoutLine(std::string_view text) override {
    out += text;
    out += '\n';
  }
  int TerminalWidth() override { return terminal_width; }
  bool journal = false;  // standard output and error are the journal's stream
  bool OnJournal(int) override { return journal; }
  std::map<std::string, std::string> vars;
  const char* GetEnv(const char* name) override {
    auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  }
};

// A fresh empty folder that is the working directory while it lives.
class ScopedTempCwd {
 public:
  ScopedTempCwd();
  ~ScopedTempCwd();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

// Whole content of a file, or "<missing>".
std::string ReadFileOrMissing(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

}  // namespace jss::testing
