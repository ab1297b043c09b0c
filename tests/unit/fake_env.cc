/*
 * Backs tests with the real file system: a temporary working directory that cleans up after
 * itself, and whole-file reading and writing.
 */
#include "fake_env.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace jss::testing {

ScopedTempCwd::ScopedTempCwd() {
  // mkdtemp overwrites the six X characters in place, so this must be a writable array.
  char templ[] = "/tmp/jss-test-XXXXXX";
  path_ = ::mkdtemp(templ);
  previous_ = std::filesystem::current_path();
  std::filesystem::current_path(path_);
}

ScopedTempCwd::~ScopedTempCwd() {
  // Leaving before the removal keeps the process from standing in a deleted folder.
  std::filesystem::current_path(previous_);
  std::error_code ignored;
  // Restore permissions a test may have taken away, so that removal works.
  for (auto& entry : std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ignored)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFileOrMissing(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // An empty file gives an empty string, so it stays distinct from a missing one.
  if (!in) return "<missing>";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

}  // namespace jss::testing
