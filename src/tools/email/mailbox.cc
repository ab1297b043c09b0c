#include "tools/email/mailbox.h"

#include <algorithm>

#include "tools/text/utf8.h"

namespace jss::tools::email {
namespace {

bool IsAtext(unsigned char c) {
  if (c >= 0x80) return true;  // UTF-8 in addresses (RFC 6532)
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '/':
    case '=':
    case '?':
    case '^':
    case '_':
    case '`':
    case '{':
    case '|':
    case '}':
    case '~':
      return true;
    default:
      return false;
  }
}

// RFC 5322, section 3.4, with comments and folding white space (CFWS)
// wherever the grammar allows them.
class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  std::variant<email::Mailbox, MailboxError> Parse() {
    for (unsigned char c : s_) {
      if ((c < 0x20 && c != '\t') || c == 0x7f)
        return MailboxError{"mail: invalid character in address"};
    }
    if (!SkipCfws()) return MailboxError{error_};
    if (Done()) return MailboxError{"mail: no address"};
    // A bare address first, as most settings hold one; a comment after it
    // names the mailbox ("hd@example.com (Help Desk)").
    if (auto address = AddrSpec()) {
      comment_.clear();
      if (!SkipCfws()) return MailboxError{error_};
      if (Done()) return email::Mailbox{Trim(comment_), *address};
      error_ = "mail: expected single address";
    }
    // Past its "@", the text was meant as a bare address: its own failure
    // says more than the missing angle brackets.
    if (saw_at_) return MailboxError{error_};
    pos_ = 0;
    error_.clear();
    SkipCfws();
    std::string name;
    if (Peek() != '<') {
      if (auto phrase = Phrase()) {
        name = *phrase;
      } else {
        return MailboxError{error_};
      }
    }
    if (!Consume('<')) return MailboxError{"mail: no angle-addr"};
    auto address = AddrSpec();
    if (!address || !SkipCfws()) return MailboxError{error_};
    if (!Consume('>')) return MailboxError{"mail: unclosed angle-addr"};
    if (!SkipCfws()) return MailboxError{error_};
    if (!Done()) return MailboxError{"mail: expected single address"};
    return email::Mailbox{name, *address};
  }

 private:
  bool Done() const { return pos_ >= s_.size(); }
  char Peek() const { return Done() ? '\0' : s_[pos_]; }
  bool Consume(char c) {
    if (Peek() != c) return false;
    ++pos_;
    return true;
  }

  static std::string Trim(const std::string& s) {
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
  }

  // Skips blanks and comments; comments nest and may hold quoted pairs. The
  // text of the last comment is kept in comment_. False for an unclosed
  // comment.
  bool SkipCfws() {
    for (;;) {
      while (!Done() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
      if (Peek() != '(') return true;
      ++pos_;
      std::string text;
      int depth = 1;
      while (!Done() && depth > 0) {
        const char c = s_[pos_++];
        if (c == '\\' && !Done()) {
          text += s_[pos_++];
          continue;
        }
        if (c == '(') ++depth;
        if (c == ')' && --depth == 0) break;
        text += c;
      }
      if (depth > 0) {
        error_ = "mail: unclosed comment";
        return false;
      }
      comment_ = text;
    }
  }

  std::optional<std::string> Atom(bool dots) {
    const size_t start = pos_;
    while (!Done() && (IsAtext(s_[pos_]) || (dots && s_[pos_] == '.'))) ++pos_;
    if (pos_ == start) return std::nullopt;
    std::string atom(s_.substr(start, pos_ - start));
    if (dots && (atom.front() == '.' || atom.back() == '.' || atom.find("..") != atom.npos)) {
      error_ = "mail: invalid dot-atom";
      return std::nullopt;
    }
    return atom;
  }

  std::optional<std::string> QuotedString() {
    if (!Consume('"')) return std::nullopt;
    std::string out;
    while (!Done()) {
      const char c = s_[pos_++];
      if (c == '"') return out;
      if (c == '\\') {
        if (Done()) break;
        out += s_[pos_++];
      } else {
        out += c;
      }
    }
    error_ = "mail: unclosed quoted-string";
    return std::nullopt;
  }

  // local-part "@" domain, with optional CFWS around the "@"; the caller
  // skips what follows the domain.
  std::optional<std::string> AddrSpec() {
    if (!SkipCfws()) return std::nullopt;
    std::string local;
    if (Peek() == '"') {
      auto q = QuotedString();
      if (!q) return std::nullopt;
      local = "\"" + *q + "\"";
    } else if (auto atom = Atom(true)) {
      local = *atom;
    } else {
      if (error_.empty()) error_ = "mail: invalid string";
      return std::nullopt;
    }
    if (!SkipCfws()) return std::nullopt;
    if (!Consume('@')) {
      error_ = "mail: missing @ in address";
      return std::nullopt;
    }
    saw_at_ = true;
    if (!SkipCfws()) return std::nullopt;
    std::string domain;
    if (Peek() == '[') {
      const size_t close = s_.find(']', pos_);
      if (close == std::string_view::npos) {
        error_ = "mail: unclosed domain-literal";
        return std::nullopt;
      }
      domain = std::string(s_.substr(pos_, close + 1 - pos_));
      pos_ = close + 1;
    } else if (auto atom = Atom(true)) {
      domain = *atom;
    } else {
      if (error_.empty()) error_ = "mail: no domain in address";
      return std::nullopt;
    }
    return local + "@" + domain;
  }

  // Words (atoms or quoted strings), with CFWS between them, up to the
  // angle-addr.
  std::optional<std::string> Phrase() {
    std::string phrase;
    while (true) {
      if (!SkipCfws()) return std::nullopt;
      std::optional<std::string> word;
      if (Peek() == '"') {
        word = QuotedString();
        if (!word) return std::nullopt;
      } else {
        const size_t start = pos_;
        while (!Done() && (IsAtext(s_[pos_]) || s_[pos_] == '.')) ++pos_;
        if (pos_ > start) word = std::string(s_.substr(start, pos_ - start));
      }
      if (!word) break;
      if (!phrase.empty()) phrase += ' ';
      phrase += *word;
    }
    if (phrase.empty()) {
      error_ = "mail: missing word in phrase";
      return std::nullopt;
    }
    return phrase;
  }

  std::string_view s_;
  size_t pos_ = 0;
  bool saw_at_ = false;
  std::string comment_;
  std::string error_;
};

}  // namespace

std::variant<Mailbox, MailboxError> ParseMailbox(std::string_view text) {
  return Parser(text).Parse();
}

std::string FormatMailbox(const Mailbox& m, size_t lead) {
  const std::string angle = "<" + m.address + ">";
  if (m.name.empty()) return angle;
  bool ascii = true;
  for (unsigned char c : m.name) ascii = ascii && c >= 0x20 && c < 0x7f;
  if (ascii) {
    std::string quoted = "\"";
    for (char c : m.name) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    return quoted + "\" " + angle;
  }
  // Encoded words of at most 75 characters (RFC 2047, section 2), the first
  // one short enough to stand behind the header name; a character is never
  // split between two words. Inside a display name an encoded word may hold
  // only letters, digits and "!*+-/" as themselves (section 5).
  static constexpr char kHex[] = "0123456789ABCDEF";
  constexpr std::string_view kOpen = "=?UTF-8?Q?", kClose = "?=";
  constexpr size_t kWordMax = 75, kLineMax = 76;
  std::string out;
  std::string word;
  size_t budget = std::min(kWordMax, kLineMax > lead ? kLineMax - lead : 0);
  const auto finish_word = [&] {
    if (!out.empty()) out += ' ';
    out += std::string(kOpen) + word + std::string(kClose);
    word.clear();
    budget = kWordMax;
  };
  for (size_t i = 0; i < m.name.size();) {
    const size_t n = std::max<size_t>(text::DecodeRune(m.name, i).size, 1);
    std::string unit;
    for (size_t j = i; j < i + n; ++j) {
      const unsigned char c = m.name[j];
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!' ||
          c == '*' || c == '+' || c == '-' || c == '/') {
        unit += static_cast<char>(c);
      } else if (c == ' ') {
        unit += '_';
      } else {
        unit += '=';
        unit += kHex[c >> 4];
        unit += kHex[c & 15];
      }
    }
    if (!word.empty() && kOpen.size() + word.size() + unit.size() + kClose.size() > budget) {
      finish_word();
    }
    word += unit;
    i += n;
  }
  finish_word();
  return out + " " + angle;
}

}  // namespace jss::tools::email
