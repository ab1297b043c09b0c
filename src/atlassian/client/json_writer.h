// Compact JSON for request bodies, written the way Jira's clients commonly
// write it: members in a fixed order, "<", ">" and "&" escaped (so a body
// can never be mistaken for markup), U+2028 and U+2029 escaped, invalid
// UTF-8 replaced by U+FFFD, other text as it stands.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace jss::atlassian {

// `s` as a JSON string, quotes included.
void AppendJsonString(std::string& out, std::string_view s);

class JsonObjectWriter {
 public:
  // A text member; left out when empty and `omit_empty` is set.
  JsonObjectWriter& Text(std::string_view key, std::string_view value, bool omit_empty);
  JsonObjectWriter& Bool(std::string_view key, bool value);
  // A list of texts; left out when empty and `omit_empty` is set.
  JsonObjectWriter& TextList(std::string_view key, const std::vector<std::string>& values,
                             bool omit_empty);
  // The object followed by one line feed.
  std::string Finish();

 private:
  void Key(std::string_view key);
  std::string out_ = "{";
};

}  // namespace jss::atlassian
