/*
 * Cuts a byte buffer into semicolon-separated records, one for each successful call of Next, and
 * rewrites quoted fields in place. Next pulls lines from ReadLine, which advances next_ and
 * line_count_, and splits them into fields; a quoted field that is still open pulls in the next
 * line. A malformed record sets error_, and from then on Next returns false. The first record
 * fixes the number of fields for those after it.
 */
#include "tools/csv/csv_reader.h"

#include <cstring>

namespace jss::tools::csv {
namespace {

constexpr std::string_view kBareQuote = "bare \" in non-quoted-field";
constexpr std::string_view kQuote = "extraneous or missing \" in quoted-field";

}  // namespace

CsvReader::CsvReader(char* data, size_t size) : data_(data), size_(size) {}

CsvReader::Line CsvReader::ReadLine() {
  Line line;
  ++line_count_;
  line.begin = next_;
  if (next_ >= size_) {
    line.end = next_;
    line.at_end = true;
    return line;
  }
  const void* nl = std::memchr(data_ + next_, '\n', size_ - next_);
  if (nl) {
    const size_t pos = static_cast<const char*>(nl) - data_;
    line.end = pos;
    line.has_newline = true;
    next_ = pos + 1;
    // The length test keeps an empty first line from reading the byte before the buffer.
    if (line.end > line.begin && data_[line.end - 1] == '\r') --line.end;  // CR LF
  } else {
    line.end = size_;
    next_ = size_;
    if (data_[line.end - 1] == '\r') --line.end;  // a CR as the very last byte
  }
  return line;
}

void CsvReader::Fail(size_t record_line, size_t line, size_t column, std::string_view reason) {
  std::string text;
  if (record_line != line) text = "record on line " + std::to_string(record_line) + "; ";
  text += "parse error on line " + std::to_string(line) + ", column " + std::to_string(column) +
          ": " + std::string(reason);
  error_ = std::move(text);
}

bool CsvReader::Next(std::vector<std::string_view>& fields) {
  fields.clear();
  if (error_) return false;

  Line line;
  for (;;) {
    line = ReadLine();
    if (line.at_end) return false;
    if (line.begin != line.end) break;  // empty lines make no record
  }

  const size_t record_line = line_count_;
  size_t line_no = line_count_;
  size_t column = 1;
  size_t cur = line.begin;  // read position within the current line's content
  char* const d = data_;

  for (;;) {
    // After a trailing ";" cur stands at line.end, which may be the end of the buffer, so that is
    // tested before d[cur]. The line a; thus gives two fields, a and an empty one.
    if (cur == line.end || d[cur] != '"') {
      // Unquoted field: up to the next ";" or the end of the line.
      const void* semi = std::memchr(d + cur, ';', line.end - cur);
      const size_t end = semi ? static_cast<const char*>(semi) - d : line.end;
      if (const void* q = std::memchr(d + cur, '"', end - cur)) {
        Fail(record_line, line_count_, column + (static_cast<const char*>(q) - (d + cur)),
             kBareQuote);
        return false;
      }
      fields.emplace_back(d + cur, end - cur);
      if (!semi) break;
      column += end - cur + 1;
      cur = end + 1;
      continue;
    }

    // Quoted field: its text is written over its raw bytes from `out` on,
    // which never overtakes the reading position.
    const size_t out_begin = cur;
    // The raw text "a""b" has six bytes; a, one quote and b land on the first three, and the view
    // covers just these. Source and target can overlap, hence memmove.
    size_t out = cur;
    ++cur;
    ++column;
    bool next_field = false;
    for (;;) {
      if (const void* q = std::memchr(d + cur, '"', line.end - cur)) {
        const size_t i = static_cast<const char*>(q) - (d + cur);
        std::memmove(d + out, d + cur, i);
        out += i;
        cur += i + 1;
        column += i + 1;
        if (cur < line.end && d[cur] == '"') {
          d[out++] = '"';
          ++cur;
          ++column;
        } else if (cur < line.end && d[cur] == ';') {
          ++cur;
          ++column;
          next_field = true;
          break;
        } else if (cur == line.end) {
          break;  // the record ends with this field
        } else {
          // column has already moved past the quote, hence the 1 taken off: "a"b is reported at
          // column 3.
          Fail(record_line, line_count_, column - 1, kQuote);
          return false;
        }
      } else if (cur < line.end || line.has_newline) {
        // The field goes on in the next line.
        const size_t n = line.end - cur;
        std::memmove(d + out, d + cur, n);
        out += n;
        column += n;
        if (line.has_newline) {
          d[out++] = '\n';
          ++column;
        }
        line = ReadLine();
        if (line.size() > 0) {
          ++line_no;
          column = 1;
        }
        cur = line.begin;
      } else {
        // The input ended inside the quotes.
        Fail(record_line, line_no, column, kQuote);
        return false;
      }
    }
    fields.emplace_back(d + out_begin, out - out_begin);
    if (!next_field) break;
  }

  // 0 means no record yet; a record has at least one field, so it is never a real count.
  if (fields_per_record_ == 0) {
    fields_per_record_ = fields.size();
  } else if (fields.size() != fields_per_record_) {
    error_ = "record on line " + std::to_string(record_line) + ": wrong number of fields";
    return false;
  }
  return true;
}

}  // namespace jss::tools::csv
