#include "tools/csv/staff_list.h"

#include <cstdio>
#include <optional>

#include "config/maping.h"
#include "tools/csv/csv_to_map.h"
#include "tools/csv/text_arena.h"
#include "tools/text/utf8.h"

namespace jss::tools::csv {
namespace {

constexpr std::string_view kAtWork = "Работает";
constexpr std::string_view kDismissed = "Не работает";
constexpr std::string_view kNoEmail = "n/a";

struct Storage {
  std::shared_ptr<const files::Bytes> file;
  TextArena names;
};

// Positions of the columns the classification reads, resolved once from the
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

bool IsLeapYear(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

void AppendText(std::string& out, const StaffInfo& s) {
  out += '{';
  for (std::string_view field : {s.Department, s.StaffFullName, s.StaffName, s.AdLogin, s.Email}) {
    out += field;
    out += ' ';
  }
  out += s.Active ? "true}" : "false}";
}

void AppendText(std::string& out, const StaffList& list) {
  // Lists of a large staff file run to tens of megabytes: size the text once
  // instead of letting it grow by copies.
  size_t size = 2;
  for (const StaffInfo& s : list) {
    size += s.Department.size() + s.StaffFullName.size() + s.StaffName.size() + s.AdLogin.size() +
            s.Email.size() + 14;
  }
  out.reserve(out.size() + size);
  out += '[';
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out += ' ';
    AppendText(out, list[i]);
  }
  out += ']';
}

std::string ToText(const StaffInfo& s) {
  std::string out;
  AppendText(out, s);
  return out;
}

std::string ToText(const StaffList& list) {
  std::string out;
  AppendText(out, list);
  return out;
}

std::string DateText(const system::LocalTime& day) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", day.year, day.month, day.day);
  return buffer;
}

std::string PreviousDateText(const system::LocalTime& day) {
  system::LocalTime before = day;
  if (--before.day == 0) {
    if (--before.month == 0) {
      before.month = 12;
      --before.year;
    }
    before.day = DaysInMonth(before.year, before.month);
  }
  return DateText(before);
}

StaffLists ParseUsersList(const config::GlobalConf& g, logger::RunLog& log) {
  auto storage = std::make_shared<Storage>();
  StaffLists lists;
  // The date tests need the clock, which is read only after the whole file
  // was read; the dates wait beside their records until then.
  std::vector<std::string_view, system::BigAllocator<std::string_view>> hire_dates, dismissal_dates;
  std::optional<Columns> columns;

  // Room for every row in each list up front: the lists live in memory that
  // is only paid for when written, and never grow by copying.
  auto expect_rows = [&](size_t rows) {
    lists.StaffWorking.reserve(rows);
    lists.StaffNotWorking.reserve(rows);
    lists.StaffError.reserve(rows);
    hire_dates.reserve(rows);
    dismissal_dates.reserve(rows);
  };
  storage->file = CSVToMap(
      g.DataFile, log,
      [&](const CsvRecord& record) {
        if (!columns) columns.emplace(record.header());
        const Columns& c = *columns;
        const std::string_view email = record.Field(c.email);
        if (email == kNoEmail) return;
        const std::string_view guid = text::TrimSpace(record.Field(c.guid));
        const std::string_view status = record.Field(c.status);
        const bool at_work = status == kAtWork;
        if (!at_work && status != kDismissed) return;

        const std::string_view name = record.Field(c.name);
        StaffInfo staff;
        staff.StaffFullName = storage->names.Concat(record.Field(c.surname), ' ', name);
        staff.StaffName = name;
        staff.AdLogin = record.Field(c.login);
        staff.Email = email;
        staff.Department = guid;
        if (!at_work) {
          lists.StaffNotWorking.push_back(staff);
          dismissal_dates.push_back(record.Field(c.dismissed));
          return;
        }
        auto group = config::DepartmentsJira.find(guid);
        if (group == config::DepartmentsJira.end()) {
          lists.StaffError.push_back(staff);
          return;
        }
        staff.Department = group->second;
        staff.Active = true;
        lists.StaffWorking.push_back(staff);
        hire_dates.push_back(record.Field(c.hired));
      },
      expect_rows);

  const system::LocalTime now = log.env().Now();
  const std::string today = DateText(now);
  const std::string yesterday = PreviousDateText(now);
  for (size_t i = 0; i < lists.StaffWorking.size(); ++i) {
    if (hire_dates[i] == today) lists.StaffGoWorkToday.push_back(lists.StaffWorking[i]);
  }
  for (size_t i = 0; i < lists.StaffNotWorking.size(); ++i) {
    if (dismissal_dates[i] == yesterday) {
      lists.StaffNotWorkingToday.push_back(lists.StaffNotWorking[i]);
    }
  }
  lists.storage = storage;
  return lists;
}

}  // namespace jss::tools::csv
