// A strict reader of the staff file's semicolon-separated dialect.
//
// Records end at a line feed; CR LF reads as LF (inside quoted fields too);
// another CR is data, except one as the very last byte of the input. Empty
// lines make no record but count in line numbers. A field that starts with a
// double quote is quoted: "" stands for one quote, ";" and line breaks are
// text, and the closing quote must be followed by ";", a line break or the
// end. Nothing is trimmed, there are no comments, and every record must have
// as many fields as the first one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jss::tools::csv {

class CsvReader {
 public:
  // Reads records out of the `size` bytes at `data`, which it rewrites in
  // place: the text of a quoted field (quotes removed, "" made one) is never
  // longer than its raw form, so field views stay inside `data`, which must
  // outlive them.
  CsvReader(char* data, size_t size);

  // Reads the next record into `fields` (views into the data). Returns false
  // at the end of the input, and on a malformed record, when error() holds
  // the reason, for example "parse error on line 3, column 7: bare \" in
  // non-quoted-field" or "record on line 4: wrong number of fields".
  bool Next(std::vector<std::string_view>& fields);

  const std::optional<std::string>& error() const { return error_; }

 private:
  struct Line {
    size_t begin = 0;  // content, without the line break
    size_t end = 0;
    bool has_newline = false;
    bool at_end = false;  // no bytes were left to read
    size_t size() const { return end - begin + (has_newline ? 1 : 0); }
  };

  Line ReadLine();
  void Fail(size_t record_line, size_t line, size_t column, std::string_view reason);

  char* data_;
  size_t size_;
  size_t next_ = 0;        // where the next line starts
  size_t line_count_ = 0;  // lines read so far, as numbered in messages
  size_t fields_per_record_ = 0;
  std::optional<std::string> error_;
};

}  // namespace jss::tools::csv
