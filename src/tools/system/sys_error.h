// Texts for failures reported by the operating system, worded the way the
// rest of the tool's messages expect: "open ./x.csv: no such file or
// directory" (operation, path, ": ", lower-case cause).
#pragma once

#include <string>
#include <string_view>

namespace jss::tools::system {

// A failure carried as a value: the text that ends up in the run log.
struct Error {
  std::string text;
};

// The system's description of errno `err`, with a lower-case first letter
// ("permission denied", "is a directory").
std::string ErrnoText(int err);

// "<op> <path>: <ErrnoText(err)>".
Error PathError(std::string_view op, std::string_view path, int err);

}  // namespace jss::tools::system
