// Reading and classifying a staff file, timed: prints MB/s.
//
// usage: staff_read_bench STAFF_FILE [REPEATS]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "config/config.h"
#include "tools/csv/staff_list.h"
#include "tools/logger/logger.h"
#include "tools/system/env.h"

namespace {

// Keeps the benchmark's own output quiet: the records go nowhere.
class QuietEnv : public jss::tools::system::Env {
 public:
  // Time is the one thing taken from the real environment; the three writers drop their text and
  // the width is fixed at 0.
  jss::tools::system::LocalTime Now() override { return real_.Now(); }
  void WriteStdout(std::string_view) override {}
  void WriteStderr(std::string_view) override {}
  void WriteStdoutLine(std::string_view) override {}
  int TerminalWidth() override { return 0; }

 private:
  jss::tools::system::Env& real_ = jss::tools::system::Env::Default();
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s STAFF_FILE [REPEATS]\n", argv[0]);
    return 2;
  }
  const int repeats = argc > 2 ? std::stoi(argv[2]) : 3;
  // Decimal megabytes, measured once outside the timed loop: a file of 25,000,000 bytes counts as
  // 25.0.
  const double megabytes = std::filesystem::file_size(argv[1]) / 1e6;
  std::filesystem::create_directories("/tmp/jss-bench-logs");
  QuietEnv env;
  jss::tools::logger::RunLog log(env, "/tmp/jss-bench-logs");
  jss::config::GlobalConf g;
  g.DataFile = argv[1];
  // Larger than a real pass could take, so the first pass replaces it.
  double best = 1e9;
  size_t total = 0;
  for (int i = 0; i < repeats; ++i) {
    // The steady clock does not jump when the system time is set. The span covers the parse alone:
    // the lists are counted and destroyed after it has been taken.
    const auto start = std::chrono::steady_clock::now();
    const auto lists = jss::tools::csv::ParseUsersList(g, log);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, seconds);
    // Overwritten, not added up, so the printed number of employees is that of one pass.
    total = lists.StaffWorking.size() + lists.StaffNotWorking.size() + lists.StaffError.size();
  }
  std::printf("read+classify: %.1f MB in %.3f s (best of %d) = %.0f MB/s, %zu employees sorted\n",
              megabytes, best, repeats, megabytes / best, total);
  return 0;
}
