// Outcomes of a run made by hand, for the tests of what reports them.
#pragma once

#include "app/report/outcome.h"

namespace jss::testing {

inline app::Outcome Made(const app::StaffInfo& staff, app::Step step, app::Result result) {
  app::Outcome o;
  o.staff = staff;
  o.step = step;
  o.result = result;
  return o;
}

// A group step that Jira refused.
inline app::Outcome Failed(const app::StaffInfo& staff) {
  app::Outcome o = Made(staff, app::Step::kGroup, app::Result::kFailed);
  o.group = "it-members";
  o.error = app::Error{"нет группы"};
  o.status = 404;
  return o;
}

}  // namespace jss::testing
