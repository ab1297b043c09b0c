// libFuzzer target: the command line and the help. The input is the help's
// width (its first byte) and the arguments, separated by NUL bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "app/cli/help.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace jss;
  // The width is read from the first byte, so an empty input has nothing to offer.
  if (size == 0) return 0;
  // Maps the byte to 1 through 160; 255 gives 255 % 160 + 1 = 96. Narrow widths matter because
  // they push the help's inner widths to zero or below.
  const int width = data[0] % 160 + 1;
  std::vector<std::string> args;
  std::string arg;
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(arg);
      arg.clear();
    } else {
      arg += static_cast<char>(data[i]);
    }
  }
  // The last argument has no NUL after it and is added here. The width byte alone means no
  // arguments, while a trailing NUL adds an empty one.
  if (size > 1) args.push_back(arg);

  config::GlobalConf conf;
  const app::CommandLine line = app::ParseCommandLine(args, conf);
  switch (line.outcome) {
    case app::CommandLine::Outcome::kRun:
      if (line.command != "process-users" && line.command != "send-email") std::abort();
      break;
    case app::CommandLine::Outcome::kError:
      if (line.message.empty() || app::ErrorLine("jss", line.message).back() != '\n') std::abort();
      break;
    case app::CommandLine::Outcome::kHelp: {
      // The program's help stands unless the loop finds the command's own section, so help without
      // a command is checked as well.
      std::string help = app::ProgramHelp("jss", width);
      for (const config::SectionSpec& s : config::Sections()) {
        if (app::CommandName(s) == line.command) help = app::CommandHelp("jss", s, width);
      }
      if (help.empty() || help.back() != '\n') std::abort();
      break;
    }
  }
  return 0;
}
