/*
 * Turns the rows of the staff file into StaffRecord values whose texts are views. The streaming
 * ReadStaffRecords finds the columns at the first row, fills a record for each row, passes it to
 * the sink and returns the storage behind the views. The other overload collects the records into
 * a vector and keeps that storage with them.
 */
#include "tools/csv/staff_records.h"

#include <optional>

#include "tools/csv/csv_to_map.h"
#include "tools/csv/text_arena.h"
#include "tools/text/utf8.h"

namespace jss::tools::csv {
namespace {

struct Storage {
  std::shared_ptr<const files::Bytes> file;
  TextArena names;
};

// Positions of the columns the records take, resolved once from the
// header.
struct Columns {
  explicit Columns(const CsvHeader& h)
      : email(h.IndexOf("Email")),
        guid(h.IndexOf("Офис_минус_1_GUID")),
        status(h.IndexOf("СтатусРабота")),
        hired(h.IndexOf("ДатаПриёма")),
        dismissed(h.IndexOf("ДатаУвольнения")),
        surname(h.IndexOf("Фамилия")),
        name(h.IndexOf("Имя")),
        login(h.IndexOf("AD_UserID")) {}
  std::optional<size_t> email, guid, status, hired, dismissed, surname, name, login;
};

}  // namespace

std::shared_ptr<const void> ReadStaffRecords(const std::string& path, logger::RunLog& log,
                                             const std::function<void(const StaffRecord&)>& sink,
                                             const std::function<void(size_t rows)>& expect_rows) {
  auto storage = std::make_shared<Storage>();
  std::optional<Columns> columns;
  // One record is refilled for every row, so a sink that keeps it must copy it.
  StaffRecord r;
  // storage->file is set only when CSVToMap returns; while the rows arrive, CSVToMap itself holds
  // the bytes.
  storage->file = CSVToMap(
      path, log,
      [&](const CsvRecord& row) {
        if (!columns) columns.emplace(row.header());
        const Columns& c = *columns;
        const std::string_view name = row.Field(c.name);
        // Departments are looked up by exact text, so a blank left around the GUID would make a
        // known department look unknown.
        r.staff.Department = text::TrimSpace(row.Field(c.guid));
        // The full name is joined from two columns, so it needs memory of its own in the arena;
        // the other texts point into the file's bytes.
        r.staff.StaffFullName = storage->names.Concat(row.Field(c.surname), ' ', name);
        r.staff.StaffName = name;
        r.staff.AdLogin = row.Field(c.login);
        r.staff.Email = row.Field(c.email);
        r.status = row.Field(c.status);
        r.hired = row.Field(c.hired);
        r.dismissed = row.Field(c.dismissed);
        sink(r);
      },
      expect_rows);
  return storage;
}

StaffRecords ReadStaffRecords(const std::string& path, logger::RunLog& log) {
  StaffRecords records;
  records.storage = ReadStaffRecords(
      path, log, [&](const StaffRecord& r) { records.rows.push_back(r); },
      // Sized once from the file's line count: no growth copies.
      [&](size_t rows) { records.rows.reserve(rows); });
  return records;
}

}  // namespace jss::tools::csv
