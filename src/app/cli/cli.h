// The command line: options and commands derived from the settings record's
// declaration table (config/config.h).
//
// Grammar: top-level options anywhere; exactly one command word,
// "process-users" or "send-email"; a command's options only after its word;
// --name value, --name=value, -x value, -xvalue; booleans take a value only
// as --name=value (true/1/yes/false/0/no, any case); a later occurrence wins.
// The whole line is read first: the first wrong word is reported, and help
// (-h/--help anywhere) is shown only for an otherwise valid line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"

namespace jss::app {

// The settings of this process: written during start-up (the parse, then a
// settings file), read-only afterwards.
extern config::GlobalConf CLI;

struct CommandLine {
  enum class Outcome {
    kRun,    // `command` names the command to run
    kHelp,   // show help for `command`, or the program's help when empty
    kError,  // `message` says what is wrong
  };
  Outcome outcome = Outcome::kError;
  std::string command;  // "process-users", "send-email" or empty
  std::string message;
};

// Fills `conf` with the defaults of every field, of both commands, and then
// with the options given in `args` (the arguments after the program name).
// On an error `conf` holds what was read up to the wrong word.
CommandLine ParseCommandLine(const std::vector<std::string>& args, config::GlobalConf& conf);

// The command's name on the command line: "process-users" for ProcessUsers.
std::string CommandName(const config::SectionSpec& section);

// The last path component of argv[0].
std::string ProgramName(std::string_view argv0);

// "<program>: error: <message>\n"; further lines of the message are indented
// to the width of the leader.
std::string ErrorLine(std::string_view program, std::string_view message);

}  // namespace jss::app
