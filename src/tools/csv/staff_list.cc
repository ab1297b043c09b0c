#include "tools/csv/staff_list.h"

#include "config/maping.h"

namespace jss::tools::csv {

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

StaffWork ReadStaffWork(const config::GlobalConf& g, logger::RunLog& log, int window_days,
                        bool keep_days) {
  return ReadStaffWork(g, log, [window_days](const Date&) { return window_days; }, keep_days);
}

StaffWork ReadStaffWork(const config::GlobalConf& g, logger::RunLog& log,
                        const std::function<int(const Date& today)>& window_days, bool keep_days) {
  // The lists' group texts point into the table: it lives as long as they.
  auto table = std::make_shared<const DepartmentTable>(config::DepartmentsOf(g));
  WorkSelector selector(*table);
  auto storage = ReadStaffRecords(
      g.DataFile, log, [&](const StaffRecord& r) { selector.Add(r); },
      [&](size_t rows) { selector.Reserve(rows); });
  // Read only now: a run shortly after midnight takes the dates of the
  // moment the file was read, not of the moment the run began.
  const Date today = DateOf(log.env().Now());
  const WorkRules rules{today, window_days(today), g.ProcessUsers.CreateAll,
                        g.ProcessUsers.DisableAll, keep_days};
  return selector.Finish(rules, std::make_shared<const std::pair<std::shared_ptr<const void>,
                                                                  std::shared_ptr<const void>>>(
                                     std::move(storage), std::move(table)));
}

StaffLists ParseUsersList(const config::GlobalConf& g, logger::RunLog& log) {
  return ReadStaffWork(g, log, 0).lists;
}

}  // namespace jss::tools::csv
