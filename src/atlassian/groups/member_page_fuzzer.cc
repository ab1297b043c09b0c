// libFuzzer target: Jira's page of group members, read as it is parsed.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "atlassian/groups/member_page.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace jss::atlassian::groups;
  MemberPageValues page;
  const auto reason =
      ReadMemberPage(std::string_view(reinterpret_cast<const char*>(data), size), page);
  // A refused page hands out no member; a member always has a login field.
  if (reason && (!page.accounts.empty() || reason->empty())) std::abort();
  return 0;
}
