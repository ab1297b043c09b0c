/*
 * Reads a CSV file whole into memory, turns its first record into a column index and hands each
 * later record to a callback. CsvReader cuts the bytes in place, and CsvRecord joins the current
 * row to the shared header. CSVToMap returns the bytes because the views taken from the rows point
 * into them.
 */
#include "tools/csv/csv_to_map.h"

#include <cstring>

#include "tools/csv/csv_reader.h"
#include "tools/files/files.h"

namespace jss::tools::csv {
namespace {

constexpr std::string_view kPrefix = "[CSV_parser]";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

[[noreturn]] void ReadFailure(logger::RunLog& log, const std::string& path,
                              const std::string& reason) {
  const std::string text = "ошибка чтения файла " + path + "\nОшибка: " + reason;
  log.LogOutput(text, kPrefix, true);
  throw logger::Fatal::Recorded(text);
}

}  // namespace

CsvHeader::CsvHeader(const std::vector<std::string_view>& names) {
  // A later column overwrites an earlier one of the same name: for A;B;A the name A leads to
  // position 2.
  for (size_t i = 0; i < names.size(); ++i) index_.insert_or_assign(std::string(names[i]), i);
}

std::optional<size_t> CsvHeader::IndexOf(std::string_view name) const {
  auto it = index_.find(name);
  if (it == index_.end()) return std::nullopt;
  return it->second;
}

std::shared_ptr<const files::Bytes> CSVToMap(const std::string& path, logger::RunLog& log,
                                             const std::function<void(const CsvRecord&)>& sink,
                                             const std::function<void(size_t rows)>& expect_rows) {
  std::optional<system::Error> error;
  files::InputFile file = files::InputFile::Open(path, &error);
  if (error) {
    const std::string text =
        "ошибка открытия файла " + path + " для чтения\nОшибка: " + error->text;
    log.LogOutput(text, kPrefix, true);
    throw logger::Fatal::Recorded(text);
  }
  log.LogOutput("Чтение файла " + path, kPrefix);

  auto data = std::make_shared<files::Bytes>();
  if (auto read_error = file.ReadAll(data.get())) ReadFailure(log, path, read_error->text);
  const size_t skip = data->view().starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;

  if (expect_rows) {
    // Starts at 1 for a last line without a line feed. The header and line feeds inside quotes
    // count too, so the result is never too low.
    size_t lines = 1;
    const char* p = data->data();
    const char* end = p + data->size();
    while ((p = static_cast<const char*>(std::memchr(p, '\n', end - p)))) ++lines, ++p;
    expect_rows(lines);
  }

  CsvReader reader(data->data() + skip, data->size() - skip);
  std::vector<std::string_view> fields;
  std::optional<CsvHeader> header;
  while (reader.Next(fields)) {
    if (!header) {
      header.emplace(fields);
      continue;
    }
    // The record only refers to header and fields, and the next call of Next refills fields, so
    // sink must take its texts out during the call.
    sink(CsvRecord(*header, fields));
  }
  // Next returns false both at the end and on an error; only error() tells them apart.
  if (reader.error()) ReadFailure(log, path, *reader.error());

  log.LogOutput("Файл " + path + " прочитан", kPrefix);
  return data;
}

}  // namespace jss::tools::csv
