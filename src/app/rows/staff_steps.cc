/*
 * Makes one employee's calls to Jira and the mailer in sequence and turns each answer into an
 * Outcome through JudgeStep. A step that fails is recorded and does not by itself end the
 * sequence.
 */
#include "app/rows/staff_steps.h"

#include <string>

namespace jss::app {

std::vector<Outcome> HandleNewcomer(const StaffInfo& staff, const config::GlobalConf& g,
                                    tools::logger::Logger& log, StaffServices& services) {
  std::vector<Outcome> outcomes;
  atlassian::Directory& directory = services.directory();
  atlassian::DirectoryResult created = directory.CreateAccount(staff);
  outcomes.push_back(
      JudgeStep(staff, Step::kCreate, "", std::move(created.error), created.status, log));
  // back() is still the creation's outcome here, so this test has to stay directly after that
  // push. The letter gets status 0 because Jira takes no part in it.
  if (outcomes.back().result == Result::kDone && g.SendEmail.SendEmailToNew) {
    outcomes.push_back(
        JudgeStep(staff, Step::kEmail, "", services.mailer().SendWelcome(staff), 0, log));
  }
  // As the run always did: the memberships are asked for whether or not the
  // account was made.
  for (const std::string_view groups :
       {staff.Department, std::string_view(g.ProcessUsers.DefaultGroups)}) {
    atlassian::DirectoryResult added = directory.AddToGroups(staff.AdLogin, groups);
    // One outcome covers the whole group text of a call, so a newcomer ends with three outcomes,
    // or four with the letter.
    outcomes.push_back(
        JudgeStep(staff, Step::kGroup, groups, std::move(added.error), added.status, log));
  }
  return outcomes;
}

std::vector<Outcome> HandleDismissal(const StaffInfo& staff, const config::GlobalConf&,
                                     tools::logger::Logger& log, StaffServices& services) {
  atlassian::DirectoryResult off = services.directory().Deactivate(staff);
  return {JudgeStep(staff, Step::kDeactivate, "", std::move(off.error), off.status, log)};
}

}  // namespace jss::app
