#include "run_binary.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace jss::testing {
namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

ProcessResult RunProcess(const RunOptions& options, const std::vector<std::string>& args) {
  // Output goes to files outside the working directory, so that nothing the
  // test did not expect appears there and no pipe can fill up.
  char out_path[] = "/tmp/jss-e2e-out-XXXXXX";
  char err_path[] = "/tmp/jss-e2e-err-XXXXXX";
  const int out_fd = ::mkstemp(out_path);
  const int err_fd = ::mkstemp(err_path);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(options.binary.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int pipe_fds[2] = {-1, -1};
  if (options.stdout_mode == Stdout::kClosedPipe && ::pipe(pipe_fds) == 0) {
    ::close(pipe_fds[0]);  // the reader is gone before the child starts
  }

  const pid_t pid = ::fork();
  if (pid == 0) {
    // The test runner may ignore SIGPIPE, and an ignored signal stays
    // ignored across exec: give the child the default a shell gives it.
    ::signal(SIGPIPE, SIG_DFL);
    if (::chdir(options.cwd.c_str()) != 0) ::_exit(127);
    if (options.as_nobody && ::geteuid() == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
        ::_exit(127);
    }
    const int null_fd = ::open("/dev/null", O_RDONLY);
    ::dup2(null_fd, STDIN_FILENO);
    switch (options.stdout_mode) {
      case Stdout::kCaptured:
        ::dup2(out_fd, STDOUT_FILENO);
        break;
      case Stdout::kClosedPipe:
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        break;
      case Stdout::kClosed:
        ::close(STDOUT_FILENO);
        break;
    }
    for (int fd : {out_fd, pipe_fds[1], null_fd}) {
      if (fd > STDERR_FILENO) ::close(fd);
    }
    ::dup2(err_fd, STDERR_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out_fd);
  ::close(err_fd);
  if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
  ProcessResult result;
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
  result.out = Slurp(out_path);
  result.err = Slurp(err_path);
  ::unlink(out_path);
  ::unlink(err_path);
  return result;
}

}  // namespace jss::testing
