// Runs the built jira-staff-sync binary as a separate process.
#pragma once

#include <string>
#include <vector>

namespace jss::testing {

struct ProcessResult {
  int status = -1;  // exit status, or -1 when the process did not exit normally
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string binary;      // path of the program to run
  std::string cwd;         // working directory of the child
  bool as_nobody = false;  // drop to uid/gid 65534 first (when running as root)
};

ProcessResult RunProcess(const RunOptions& options, const std::vector<std::string>& args);

}  // namespace jss::testing
