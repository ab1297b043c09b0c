// Reading the staff file into records: maps from column name to field text.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tools/files/files.h"
#include "tools/logger/logger.h"

namespace jss::tools::csv {

// The header row: column name to position. When two columns carry the same
// name, the rightmost wins.
class CsvHeader {
 public:
  explicit CsvHeader(const std::vector<std::string_view>& names);
  std::optional<size_t> IndexOf(std::string_view name) const;

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, size_t, Hash, std::equal_to<>> index_;
};

// One data row, looked up by column name. All rows share the header's
// index instead of a map each.
class CsvRecord {
 public:
  CsvRecord(const CsvHeader& header, const std::vector<std::string_view>& fields)
      : header_(header), fields_(fields) {}

  // The field of that column; empty text when the header has no such column.
  std::string_view Get(std::string_view name) const { return Field(header_.IndexOf(name)); }
  std::string_view Field(std::optional<size_t> index) const {
    return index ? fields_[*index] : std::string_view();
  }
  const CsvHeader& header() const { return header_; }

 private:
  const CsvHeader& header_;
  const std::vector<std::string_view>& fields_;
};

// Reads the staff file at `path` whole and hands each data row, in file
// order, to `sink`; returns the bytes that the rows' texts point into. Logs
// "Чтение файла <path>" once the file is open and "Файл <path> прочитан" at
// the end, with the prefix "[CSV_parser]". A UTF-8 byte-order mark at the
// start is dropped, since personnel systems commonly write one and it would
// hide the first column's name.
//
// A file that cannot be opened or read, or a malformed row, is logged as an
// error record and ends the process (throws Fatal::Recorded, so that
// standard error gets the cause too). Rows already
// handed to `sink` must then not be used, so `sink` should only collect.
//
// `expect_rows`, when given, learns an upper bound of the number of rows
// before the first one arrives, so that the caller can size its storage once.
std::shared_ptr<const files::Bytes> CSVToMap(
    const std::string& path, logger::RunLog& log, const std::function<void(const CsvRecord&)>& sink,
    const std::function<void(size_t rows)>& expect_rows = nullptr);

}  // namespace jss::tools::csv
