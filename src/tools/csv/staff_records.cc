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

StaffRecords ReadStaffRecords(const std::string& path, logger::RunLog& log) {
  auto storage = std::make_shared<Storage>();
  StaffRecords records;
  std::optional<Columns> columns;
  storage->file = CSVToMap(
      path, log,
      [&](const CsvRecord& row) {
        if (!columns) columns.emplace(row.header());
        const Columns& c = *columns;
        StaffRecord& r = records.rows.emplace_back();
        const std::string_view name = row.Field(c.name);
        r.staff.Department = text::TrimSpace(row.Field(c.guid));
        r.staff.StaffFullName = storage->names.Concat(row.Field(c.surname), ' ', name);
        r.staff.StaffName = name;
        r.staff.AdLogin = row.Field(c.login);
        r.staff.Email = row.Field(c.email);
        r.status = row.Field(c.status);
        r.hired = row.Field(c.hired);
        r.dismissed = row.Field(c.dismissed);
      },
      // Sized once from the file's line count: no growth copies.
      [&](size_t rows) { records.rows.reserve(rows); });
  records.storage = storage;
  return records;
}

}  // namespace jss::tools::csv
