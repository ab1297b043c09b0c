/*
 * Builds the parts of an HTML letter with inline pictures, from single header values to the whole
 * multipart body. AssignContentIds comes first: it replaces the picture names in the letter by
 * ids, and MultipartRelatedBody then takes the rewritten letter with pictures that carry the same
 * ids. There the letter goes through quoted-printable and the pictures through base64, while
 * header values lose their line breaks before they are folded or turned into encoded words. No
 * state is kept between calls.
 */
#include "tools/email/mime.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "tools/text/utf8.h"

namespace jss::tools::email {
namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr size_t kLineMax = 76;

// line_ is the line being built, without CR LF; it stays within 75 characters between calls, so
// the "=" of a soft break fits as the 76th. out_ has the finished lines. cr_ is set while the last
// byte was a CR, so that an LF right after it adds no second break.
class QuotedPrintableWriter {
 public:
  void Write(std::string_view p) {
    for (unsigned char b : p) {
      if ((b >= '!' && b <= '~' && b != '=') || b == ' ' || b == '\t' || b == '\n' || b == '\r') {
        Plain(b);
      } else {
        Encode(b);
      }
    }
  }

  // Ends the last line without CR LF. The result is moved out, so this is called once, after the
  // last Write.
  std::string Close() {
    CheckLastByte();
    out_ += line_;
    line_.clear();
    return std::move(out_);
  }

 private:
  void Plain(unsigned char b) {
    if (b == '\n' || b == '\r') {
      // CR LF counts once; a lone CR or LF is a line break as well.
      if (cr_ && b == '\n') {
        cr_ = false;
        return;
      }
      CheckLastByte();
      InsertCrLf();
      // Set last: encoding a blank before the break clears it.
      cr_ = b == '\r';
      return;
    }
    // The 76th place is kept for "=": 80 letters "a" become a line of 75 and "=", then a line of
    // 5.
    if (line_.size() == kLineMax - 1) SoftBreak();
    line_ += static_cast<char>(b);
    cr_ = false;
  }

  void Encode(unsigned char b) {
    // An escape must stay in one piece: with 73 characters on the line, 75 - 73 = 2 places are too
    // few and the line breaks first.
    if (kLineMax - 1 - line_.size() < 3) SoftBreak();
    line_ += '=';
    line_ += kUpperHex[b >> 4];
    line_ += kUpperHex[b & 15];
    cr_ = false;
  }

  // A blank or tab at the end of a line would be lost in transport.
  void CheckLastByte() {
    if (line_.empty()) return;
    const unsigned char b = line_.back();
    if (b == ' ' || b == '\t') {
      // Written again as =20 or =09, which lands on a new line when 73 or more characters stand
      // before it.
      line_.pop_back();
      Encode(b);
    }
  }

  void SoftBreak() {
    line_ += '=';
    InsertCrLf();
  }

  void InsertCrLf() {
    out_ += line_;
    out_ += "\r\n";
    line_.clear();
  }

  std::string out_;
  std::string line_;
  bool cr_ = false;
};

bool PrintableAsciiOrBlank(std::string_view s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

}  // namespace

std::string QuotedPrintable(std::string_view text) {
  QuotedPrintableWriter writer;
  writer.Write(text);
  return writer.Close();
}

// Encodes everything first, then cuts it into lines of 76 characters, 57 input bytes each; the
// last line gets no CR LF.
std::string Base64Lines(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  encoded.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    encoded += kAlphabet[v >> 18];
    encoded += kAlphabet[(v >> 12) & 63];
    encoded += kAlphabet[(v >> 6) & 63];
    encoded += kAlphabet[v & 63];
  }
  // One or two bytes are left. Zero bits fill them up and "=" stands for each missing byte: "M"
  // becomes "TQ==", "Ma" becomes "TWE=".
  if (i < bytes.size()) {
    uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    encoded += kAlphabet[v >> 18];
    encoded += kAlphabet[(v >> 12) & 63];
    encoded += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    encoded += '=';
  }
  std::string out;
  out.reserve(encoded.size() + encoded.size() / kLineMax * 2);
  for (size_t pos = 0; pos < encoded.size(); pos += kLineMax) {
    if (pos) out += "\r\n";
    out.append(encoded, pos, kLineMax);
  }
  return out;
}

namespace {

// `value` trimmed of blanks, without CR and LF, and without tabs unless
// `keep_tabs`.
std::string Cleaned(std::string_view value, bool keep_tabs = false) {
  std::string cleaned;
  for (char c : value) {
    if (c != '\r' && c != '\n' && (c != '\t' || keep_tabs)) cleaned += c;
  }
  // Trimmed after the removal, because a blank behind a leading line break comes first only then.
  const size_t first = cleaned.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return cleaned.substr(first, cleaned.find_last_not_of(' ') - first + 1);
}

// Breaks only at blanks, and the blank after CR LF is the value's own, so taking out the CR LFs
// gives back the value. A word too long for a line stays whole. With `lead` 6, words of 40 and 30
// characters need 6 + 40 + 1 + 30 = 77, so the second goes to a new line.
std::string Fold(const std::string& cleaned, size_t lead) {
  std::string out;
  size_t line = lead;
  size_t pos = 0;
  bool first_word = true;
  while (pos <= cleaned.size()) {
    size_t end = cleaned.find(' ', pos);
    if (end == std::string::npos) end = cleaned.size();
    const std::string_view word = std::string_view(cleaned).substr(pos, end - pos);
    if (first_word) {
      out += word;
      line += word.size();
      first_word = false;
    } else if (line + 1 + word.size() <= kLineMax) {
      out += ' ';
      out += word;
      line += 1 + word.size();
    } else {
      out += "\r\n ";
      out += word;
      line = 1 + word.size();
    }
    pos = end + 1;
  }
  return out;
}

}  // namespace

std::string FoldHeaderValue(std::string_view value, size_t lead) {
  // A tab may stand in a quoted local part; the header keeps the address as
  // the envelope has it.
  return Fold(Cleaned(value, /*keep_tabs=*/true), lead);
}

// Plain ASCII is only folded. Otherwise the whole value goes into encoded words with its blanks as
// "_", since readers drop the blanks between adjacent words.
std::string EncodeHeaderValue(std::string_view value, size_t lead) {
  const std::string cleaned = Cleaned(value);
  if (cleaned.empty()) return "";
  if (PrintableAsciiOrBlank(cleaned)) return Fold(cleaned, lead);

  std::string out;
  constexpr std::string_view kOpen = "=?UTF-8?Q?", kClose = "?=";
  out += kOpen;
  size_t line = lead + kOpen.size();
  bool word_empty = true;
  for (size_t i = 0; i < cleaned.size();) {
    // The bytes of one character form a unit, so a break between words does not split it.
    const size_t n = text::DecodeRune(cleaned, i).size;
    std::string unit;
    for (size_t j = i; j < i + n; ++j) {
      const unsigned char c = cleaned[j];
      if (c == ' ') {
        unit += '_';
      } else if (c > 0x20 && c < 0x7f && c != '=' && c != '?' && c != '_') {
        unit += static_cast<char>(c);
      } else {
        unit += '=';
        unit += kUpperHex[c >> 4];
        unit += kUpperHex[c & 15];
      }
    }
    // A later line starts at 1 + 10 = 11, so ten two-byte letters of 6 characters each fit: 11 +
    // 60 + 2 = 73. The first unit is written even if `lead` leaves no room, which avoids an empty
    // word.
    if (line + unit.size() + kClose.size() > kLineMax && !word_empty) {
      out += kClose;
      out += "\r\n ";
      out += kOpen;
      line = 1 + kOpen.size();
    }
    word_empty = false;
    out += unit;
    line += unit.size();
    i += n;
  }
  out += kClose;
  return out;
}

std::string QuoteFileName(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    // The backslash is escaped too, or one at the end of the name would cancel the closing quote.
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string ContentId(const system::LocalTime& t, int n) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d%02d%02d.%02d%02d%02d.%d@mail.0", t.year, t.month,
                t.day, t.hour, t.minute, t.second, n);
  return buffer;
}

LetterIds AssignContentIds(std::string_view letter, system::Env& env) {
  LetterIds result;
  // The references, in order of appearance.
  size_t pos = 0;
  while (true) {
    const size_t src = letter.find("src=\"cid:", pos);
    const size_t href = letter.find("href=\"cid:", pos);
    // A form that is not found gives npos, the largest size_t, so the minimum is the nearer
    // reference that exists.
    const size_t at = std::min(src, href);
    if (at == std::string_view::npos) break;
    const size_t name_start = at + (at == src ? 9 : 10);
    const size_t quote = letter.find('"', name_start);
    if (quote == std::string_view::npos) break;
    const std::string name(letter.substr(name_start, quote - name_start));
    pos = quote + 1;
    // An empty name would fit every "cid:" in the rewrite below.
    if (name.empty()) continue;
    bool known = false;
    for (const auto& [n, id] : result.ids) known = known || n == name;
    if (!known) {
      result.ids.emplace_back(name, ContentId(env.Now(), static_cast<int>(result.ids.size()) + 1));
    }
  }
  // Every "cid:<name>" is rewritten; where names share a beginning, the
  // longest one that fits is meant.
  std::string out;
  out.reserve(letter.size());
  pos = 0;
  while (true) {
    const size_t at = letter.find("cid:", pos);
    if (at == std::string_view::npos) break;
    const std::string_view rest = letter.substr(at + 4);
    const std::pair<std::string, std::string>* best = nullptr;
    for (const auto& entry : result.ids) {
      // With the names "logo" and "logo2", "cid:logo2" starts with both and takes the id of
      // "logo2".
      if (rest.starts_with(entry.first) && (!best || entry.first.size() > best->first.size())) {
        best = &entry;
      }
    }
    // "cid:" itself is kept; where no name fits, the text behind it is copied unchanged.
    out.append(letter.substr(pos, at + 4 - pos));
    pos = at + 4;
    if (best) {
      out += best->second;
      pos += best->first.size();
    }
  }
  out.append(letter.substr(pos));
  result.letter = std::move(out);
  return result;
}

std::string MultipartRelatedBody(const std::string& boundary, std::string_view letter,
                                 const std::vector<InlinePicture>& pictures) {
  std::string body = "--" + boundary + "\r\n";
  body += "Content-Transfer-Encoding: quoted-printable\r\n";
  body += "Content-Type: text/html; charset=UTF-8\r\n\r\n";
  body += QuotedPrintable(letter);
  for (const InlinePicture& p : pictures) {
    // The CR LF before "--" belongs to the boundary, not to the part, so the encoded letter and
    // pictures need no line end of their own.
    body += "\r\n--" + boundary + "\r\n";
    body += "Content-Disposition: inline;\r\n \tfilename=" +
            QuoteFileName(EncodeHeaderValue(p.file_name, 10)) + "\r\n";
    body += "Content-Id: <" + p.content_id + ">\r\n";
    body += "Content-Transfer-Encoding: base64\r\n";
    body += "Content-Type: " + p.content_type +
            ";\r\n \tname=" + QuoteFileName(EncodeHeaderValue(p.file_name, 6)) + "\r\n\r\n";
    body += Base64Lines(p.bytes);
  }
  body += "\r\n--" + boundary + "--\r\n";
  return body;
}

std::string DateHeader(const system::LocalTime& t) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The sign is written apart from the digits, so the division works on the absolute value: -12600
  // seconds are 210 minutes, written "-0330".
  const long offset = t.utc_offset_seconds;
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                kDays[t.weekday % 7], t.day, kMonths[(t.month + 11) % 12], t.year, t.hour, t.minute,
                t.second, offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return buffer;
}

// Goes by the text from the last dot, in any letter case; a name without a dot gets the general
// type at the end.
std::string ContentTypeFor(std::string_view file_name) {
  const size_t dot = file_name.rfind('.');
  std::string ext = dot == std::string_view::npos ? "" : std::string(file_name.substr(dot));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".gif") return "image/gif";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".webp") return "image/webp";
  return "application/octet-stream";
}

}  // namespace jss::tools::email
