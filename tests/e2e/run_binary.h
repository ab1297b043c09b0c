// Runs the built jira-staff-sync binary as a separate process.
#pragma once

#include <string>
#include <vector>

namespace jss::testing {

struct ProcessResult {
  int status = -1;  // exit status, or -1 when the process did not exit normally
  int signal = 0;   // the signal that ended it, if one did
  std::string out;
  std::string err;
};

// What the child gets as standard output.
enum class Stdout {
  kCaptured,    // a file, read back into ProcessResult::out
  kClosedPipe,  // a pipe whose reader is already gone
  kClosed,      // no descriptor 1 at all (`>&-`)
};

struct RunOptions {
  std::string binary;      // path of the program to run
  std::string cwd;         // working directory of the child
  bool as_nobody = false;  // drop to uid/gid 65534 first (when running as root)
  Stdout stdout_mode = Stdout::kCaptured;
};

ProcessResult RunProcess(const RunOptions& options, const std::vector<std::string>& args);

}  // namespace jss::testing
