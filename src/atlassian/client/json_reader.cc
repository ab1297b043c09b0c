#include "atlassian/client/json_reader.h"

#include <istream>
#include <streambuf>

namespace jss::atlassian {
namespace {

// A read-only stream buffer over bytes that someone else owns.
class ViewBuffer : public std::streambuf {
 public:
  explicit ViewBuffer(std::string_view text) {
    char* begin = const_cast<char*>(text.data());
    setg(begin, begin, begin + text.size());
  }
};

constexpr size_t kMaxQuoted = 40;

}  // namespace

std::string JsonErrorText(const nlohmann::json::exception& e) {
  std::string what = e.what();
  if (const size_t close = what.find("] "); what.starts_with("[json.") && close != what.npos) {
    what.erase(0, close + 2);
  }
  const std::string_view marker = "; last read: '";
  if (const size_t at = what.find(marker); at != std::string::npos) {
    const size_t start = at + marker.size();
    const size_t end = what.rfind('\'');
    if (end != std::string::npos && end > start && end - start > kMaxQuoted) {
      what.replace(start, end - start, what.substr(start, kMaxQuoted) + "...");
    }
  }
  return what;
}

std::variant<nlohmann::json, std::string> ReadFirstJsonValue(std::string_view text) {
  ViewBuffer buffer(text);
  std::istream in(&buffer);
  try {
    nlohmann::json value;
    in >> value;
    return value;
  } catch (const nlohmann::json::exception& e) {
    return JsonErrorText(e);
  }
}

}  // namespace jss::atlassian
