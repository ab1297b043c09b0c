/*
 * Writes a flat JSON object straight into one string, member by member in the order of the calls.
 * Each member goes through Key, which places the comma and the colon, and all keys and texts go
 * through AppendJsonString for escaping. Finish closes the object and ends the writer's use.
 */
#include "atlassian/client/json_writer.h"

#include "tools/text/utf8.h"

namespace jss::atlassian {

void AppendJsonString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < s.size();) {
    const auto d = tools::text::DecodeRune(s, i);
    const unsigned char b = static_cast<unsigned char>(s[i]);
    // Tested first, because the rune of an invalid sequence says nothing about the bytes there.
    if (!d.valid) {
      out += "\\ufffd";
    } else if (d.rune == '"' || d.rune == '\\') {
      out += '\\';
      out += static_cast<char>(b);
    } else if (d.rune == '\n') {
      out += "\\n";
    } else if (d.rune == '\r') {
      out += "\\r";
    } else if (d.rune == '\t') {
      out += "\\t";
    } else if (d.rune == '\b') {
      out += "\\b";
    } else if (d.rune == '\f') {
      out += "\\f";
    } else if (d.rune < 0x20 || d.rune == '<' || d.rune == '>' || d.rune == '&') {
      out += "\\u00";
      out += kHex[d.rune >> 4];
      out += kHex[d.rune & 15];
    } else if (d.rune == 0x2028 || d.rune == 0x2029) {
      out += d.rune == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, d.size));
    }
    i += d.size;
  }
  out += '"';
}

void JsonObjectWriter::Key(std::string_view key) {
  // The text starts as "{", so a length above 1 means that a member is already there and needs a
  // comma after it.
  if (out_.size() > 1) out_ += ',';
  AppendJsonString(out_, key);
  out_ += ':';
}

JsonObjectWriter& JsonObjectWriter::Text(std::string_view key, std::string_view value,
                                         bool omit_empty) {
  if (omit_empty && value.empty()) return *this;
  Key(key);
  AppendJsonString(out_, value);
  return *this;
}

JsonObjectWriter& JsonObjectWriter::Bool(std::string_view key, bool value) {
  Key(key);
  out_ += value ? "true" : "false";
  return *this;
}

JsonObjectWriter& JsonObjectWriter::TextList(std::string_view key,
                                             const std::vector<std::string>& values,
                                             bool omit_empty) {
  if (omit_empty && values.empty()) return *this;
  Key(key);
  out_ += '[';
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out_ += ',';
    AppendJsonString(out_, values[i]);
  }
  out_ += ']';
  return *this;
}

std::string JsonObjectWriter::Finish() {
  out_ += "}\n";
  // Moves the text out, so the writer must not be used again.
  return std::move(out_);
}

}  // namespace jss::atlassian
