// libFuzzer target: Jira addresses. The input is a base address and a
// reference separated by a NUL byte; a resolved address written out must
// parse again to itself.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "atlassian/client/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace jss::atlassian;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string_view base_text = input.substr(0, nul);
  const std::string_view ref_text = nul == std::string_view::npos ? "" : input.substr(nul + 1);

  HidePassword(base_text);
  auto base = ParseUrl(base_text);
  auto ref = ParseUrl(ref_text);
  if (!std::holds_alternative<Url>(base) || !std::holds_alternative<Url>(ref)) return 0;
  const Url resolved = ResolveReference(std::get<Url>(base), std::get<Url>(ref));
  const std::string text = resolved.ToString();
  auto again = ParseUrl(text);
  if (!std::holds_alternative<Url>(again)) std::abort();
  if (std::get<Url>(again).ToString() != text) std::abort();
  resolved.ToString(/*hide_password=*/true);
  resolved.Hostname();
  resolved.Port();
  return 0;
}
