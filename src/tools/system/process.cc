#include "tools/system/process.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

namespace jss::tools::system {

void PrepareProcess() {
  ::signal(SIGPIPE, SIG_IGN);
  // The workers mostly wait for Jira; an arena of their own each would keep
  // what every page they parsed left behind (tens of megabytes in a full
  // reconciliation of a large company) for no speed worth having.
  ::mallopt(M_ARENA_MAX, 4);
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    // open() takes the lowest free descriptor, which is `fd` itself.
    const int null_fd = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null_fd >= 0 && null_fd != fd) {
      ::dup2(null_fd, fd);
      ::close(null_fd);
    }
  }
}

}  // namespace jss::tools::system
