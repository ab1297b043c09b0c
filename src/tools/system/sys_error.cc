#include "tools/system/sys_error.h"

#include <cstring>

namespace jss::tools::system {

std::string ErrnoText(int err) {
  char buffer[256];
  // The GNU strerror_r may return a static string instead of filling buffer.
  std::string text = ::strerror_r(err, buffer, sizeof buffer);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

Error PathError(std::string_view op, std::string_view path, int err) {
  std::string text(op);
  text += ' ';
  text += path;
  text += ": ";
  text += ErrnoText(err);
  return Error{std::move(text)};
}

}  // namespace jss::tools::system
