#include "app/report/outcome.h"

#include <set>

#include "tools/text/utf8.h"

namespace jss::app {

std::string_view StepName(Step step) {
  switch (step) {
    case Step::kRead:
      return "read";
    case Step::kCreate:
      return "create";
    case Step::kEmail:
      return "email";
    case Step::kGroup:
      return "group";
    case Step::kDeactivate:
      return "deactivate";
    case Step::kUngroup:
      return "ungroup";
    case Step::kActivate:
      return "activate";
  }
  return "";
}

namespace {

size_t Done(const RunReport& report, Step step) {
  size_t count = 0;
  for (const Outcome& o : report.outcomes) {
    if (o.step == step && o.result == Result::kDone) ++count;
  }
  return count;
}

}  // namespace

size_t Deactivated(const RunReport& report) {
  return Done(report, Step::kDeactivate);
}

size_t Created(const RunReport& report) {
  return Done(report, Step::kCreate);
}

size_t ErrorCount(const RunReport& report) {
  std::set<std::string> failed;
  for (const Outcome& o : report.outcomes) {
    if (o.result == Result::kFailed) failed.insert(tools::text::ToLower(o.staff.AdLogin));
  }
  return report.work.lists.StaffError.size() + failed.size() + report.run_errors.size();
}

size_t LettersSent(const RunReport& report) {
  return Done(report, Step::kEmail);
}

StaffList ErrorList(const RunReport& report) {
  StaffList list = report.work.lists.StaffError;
  for (const Outcome& o : report.outcomes) {
    if (o.result == Result::kFailed) list.push_back(o.staff);
  }
  return list;
}

std::vector<const Outcome*> Failures(const RunReport& report) {
  std::vector<const Outcome*> failed;
  for (const Outcome& o : report.outcomes) {
    if (o.result == Result::kFailed) failed.push_back(&o);
  }
  return failed;
}

}  // namespace jss::app
