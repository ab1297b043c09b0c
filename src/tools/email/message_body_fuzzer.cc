// libFuzzer target: the body encoders. Decoding quoted-printable gives back
// the text with its line breaks as CR LF; decoding base64 gives back the
// bytes; no line is longer than 76 characters.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/email/mime.h"

namespace {

// Lower-case digits give -1, so the decoder below aborts on them: the encoder has to write its
// escapes in upper case.
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A lone CR, a lone LF and CR LF each are one line break.
std::string WithCrLf(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\r\n";
    } else {
      out += text[i];
    }
  }
  return out;
}

// Aborts on a line over 76 characters, a broken escape or a raw blank at a line end. A line end
// after "=" is a soft break and adds nothing; the others add CR LF.
std::string DecodeQuotedPrintable(const std::string& encoded) {
  std::string out;
  for (size_t start = 0;;) {
    size_t end = encoded.find("\r\n", start);
    const bool last = end == std::string::npos;
    if (last) end = encoded.size();
    const std::string_view line(encoded.data() + start, end - start);
    if (line.size() > 76) std::abort();
    bool soft = false;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] != '=') {
        out += line[i];
        continue;
      }
      if (i + 1 == line.size()) {
        soft = true;
        break;
      }
      if (i + 2 >= line.size() || Hex(line[i + 1]) < 0 || Hex(line[i + 2]) < 0) std::abort();
      out += static_cast<char>(Hex(line[i + 1]) * 16 + Hex(line[i + 2]));
      i += 2;
    }
    // A blank written as =20 leaves a digit at the line end, so only a raw one is caught here.
    if (!line.empty() && !soft && (line.back() == ' ' || line.back() == '\t')) std::abort();
    if (last) return out;
    if (!soft) out += "\r\n";
    start = end + 2;
  }
}

std::string DecodeBase64(const std::string& encoded) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  size_t line = 0;
  for (size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    if (c == '\r') {
      // A line may break only after 76 characters, so a short line in the middle fails too.
      if (i + 1 >= encoded.size() || encoded[i + 1] != '\n' || line != 76) std::abort();
      ++i;
      line = 0;
      continue;
    }
    if (++line > 76) std::abort();
    if (c == '=') continue;
    const size_t v = kAlphabet.find(c);
    if (v == std::string_view::npos) std::abort();
    bits = bits << 6 | static_cast<uint32_t>(v);
    // Each character brings 6 bits, and a byte is taken once 8 are there: "TWE=" yields "M" with 4
    // bits left, then "a" with 2 left, which are dropped.
    if ((count += 6) >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace jss::tools::email;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (DecodeQuotedPrintable(QuotedPrintable(input)) != WithCrLf(input)) std::abort();
  const std::string base64 = Base64Lines(input);
  if (base64.size() % 78 == 0 && !base64.empty()) std::abort();  // no line end after the last line
  if (DecodeBase64(base64) != input) std::abort();
  return 0;
}
