// libFuzzer target: mailboxes and header values. The input is a mailbox
// text and a header value separated by a NUL byte. Every header line stays
// within 76 characters (but for one word that cannot be broken), every
// encoded word within 75, decoding gives back the value as it was meant
// (trimmed, without CR, LF or tab), and a parsed mailbox never holds a line
// break.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/email/mailbox.h"
#include "tools/email/mime.h"

namespace {

using namespace jss::tools::email;

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (size_t start = 0;;) {
    const size_t end = text.find("\r\n", start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return lines;
    start = end + 2;
  }
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Checks the line limits of a header whose first line begins after `lead`
// characters, and returns the unfolded value.
std::string CheckAndUnfold(std::string_view value, size_t lead) {
  std::string unfolded;
  bool first = true;
  for (std::string_view line : Lines(value)) {
    if (!first) {
      if (line.empty() || line[0] != ' ') std::abort();  // a fold starts with a blank
    }
    const size_t width = line.size() + (first ? lead : 0);
    const std::string_view content = first ? line : line.substr(1);
    if (width > 76 && content.find(' ') != std::string_view::npos) std::abort();
    unfolded += line;  // the blank of a fold stands for itself
    first = false;
  }
  return unfolded;
}

// RFC 2047 Q words, with the blanks between adjacent words ignored.
std::string DecodeWords(const std::string& text) {
  std::string out;
  size_t pos = 0;
  bool previous_word = false;
  while (pos < text.size()) {
    if (text.compare(pos, 10, "=?UTF-8?Q?") == 0) {
      const size_t end = text.find("?=", pos + 10);
      if (end == std::string::npos) std::abort();
      if (end + 2 - pos > 75) std::abort();
      for (size_t i = pos + 10; i < end; ++i) {
        if (text[i] == '_') {
          out += ' ';
        } else if (text[i] == '=') {
          if (i + 2 >= end || Hex(text[i + 1]) < 0 || Hex(text[i + 2]) < 0) std::abort();
          out += static_cast<char>(Hex(text[i + 1]) * 16 + Hex(text[i + 2]));
          i += 2;
        } else {
          out += text[i];
        }
      }
      pos = end + 2;
      previous_word = true;
      continue;
    }
    if (previous_word && text[pos] == ' ' && text.compare(pos + 1, 10, "=?UTF-8?Q?") == 0) {
      ++pos;  // between two encoded words
      continue;
    }
    out += text[pos++];
    previous_word = false;
  }
  return out;
}

std::string Meant(std::string_view value) {
  std::string cleaned;
  for (char c : value) {
    if (c != '\r' && c != '\n' && c != '\t') cleaned += c;
  }
  const size_t first = cleaned.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return cleaned.substr(first, cleaned.find_last_not_of(' ') - first + 1);
}

bool PrintableAscii(std::string_view s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string_view mailbox_text = input.substr(0, nul);
  const std::string_view value = nul == std::string_view::npos ? "" : input.substr(nul + 1);

  auto parsed = ParseMailbox(mailbox_text);
  if (auto* mailbox = std::get_if<Mailbox>(&parsed)) {
    for (const std::string* s : {&mailbox->name, &mailbox->address}) {
      if (s->find_first_of("\r\n") != std::string::npos) std::abort();
    }
    const std::string header = CheckAndUnfold(FoldHeaderValue(FormatMailbox(*mailbox, 6), 6), 6);
    if (!header.ends_with("<" + mailbox->address + ">")) std::abort();
    if (!PrintableAscii(mailbox->name)) {
      // Encoded words stand in the display name only, before the address.
      const size_t angle = header.size() - mailbox->address.size() - 2;
      if (angle == 0 || header[angle - 1] != ' ') std::abort();
      if (DecodeWords(header.substr(0, angle - 1)) != mailbox->name) std::abort();
    }
  }

  const std::string encoded = EncodeHeaderValue(value, 9);
  const std::string unfolded = CheckAndUnfold(encoded, 9);
  const std::string meant = Meant(value);
  const std::string decoded = PrintableAscii(meant) ? unfolded : DecodeWords(unfolded);
  if (decoded != meant) std::abort();
  return 0;
}
