// A logger that keeps its records as lines, for tests of what an operation
// logs: "<prefix> <text>" for information, "<prefix>[Ошибка] <text>" for
// errors.
#pragma once

#include <string>
#include <vector>

#include "fake_env.h"
#include "tools/logger/logger.h"

namespace jss::testing {

class RecordingLog final : public tools::logger::Logger {
 public:
  std::vector<std::string> lines;
  void LogOutput(std::string_view text, std::string_view prefix, bool error) override {
    lines.push_back(std::string(prefix) + (error ? "[Ошибка] " : " ") + std::string(text));
  }
  tools::system::Env& env() override { return env_; }

 private:
  FakeEnv env_;
};

}  // namespace jss::testing
