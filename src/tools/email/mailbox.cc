#include "tools/email/mailbox.h"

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

class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  std::variant<email::Mailbox, MailboxError> Parse() {
    for (unsigned char c : s_) {
      if ((c < 0x20 && c != '\t') || c == 0x7f)
        return MailboxError{"mail: invalid character in address"};
    }
    SkipSpace();
    if (Done()) return MailboxError{"mail: no address"};
    // A bare address first, as most settings hold one.
    const size_t start = pos_;
    if (auto address = AddrSpec(); address && (SkipSpace(), Done())) {
      return email::Mailbox{"", *address};
    }
    pos_ = start;
    error_.clear();
    std::string name;
    if (Peek() != '<') {
      if (auto phrase = Phrase()) {
        name = *phrase;
      } else {
        return MailboxError{error_};
      }
    }
    SkipSpace();
    if (!Consume('<')) return MailboxError{"mail: no angle-addr"};
    auto address = AddrSpec();
    if (!address) return MailboxError{error_};
    if (!Consume('>')) return MailboxError{"mail: unclosed angle-addr"};
    SkipSpace();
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
  void SkipSpace() {
    while (!Done() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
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

  std::optional<std::string> AddrSpec() {
    SkipSpace();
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
    if (!Consume('@')) {
      error_ = "mail: missing @ in address";
      return std::nullopt;
    }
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

  // Words (atoms or quoted strings) up to the angle-addr.
  std::optional<std::string> Phrase() {
    std::string phrase;
    while (true) {
      SkipSpace();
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
  std::string error_;
};

}  // namespace

std::variant<Mailbox, MailboxError> ParseMailbox(std::string_view text) {
  return Parser(text).Parse();
}

std::string FormatMailbox(const Mailbox& m) {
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
  // An encoded word in a display name may hold only letters, digits and
  // "!*+-/" as themselves (RFC 2047, section 5).
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string word = "=?UTF-8?Q?";
  for (unsigned char c : m.name) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!' ||
        c == '*' || c == '+' || c == '-' || c == '/') {
      word += static_cast<char>(c);
    } else if (c == ' ') {
      word += '_';
    } else {
      word += '=';
      word += kHex[c >> 4];
      word += kHex[c & 15];
    }
  }
  return word + "?= " + angle;
}

}  // namespace jss::tools::email
