// The guards' limits: where they start to hold a run back, and settings
// they cannot read.
#include "app/reconcile/guards.h"

#include <gtest/gtest.h>

namespace jss::app {
namespace {

TEST(GuardsTest, ShareOfPeopleAtWork) {
  const tools::csv::Date today{2025, 3, 7};
  const tools::system::LocalTime now{2025, 3, 7, 9, 5, 2, 5, 3 * 3600};
  struct Case {
    std::string share;
    int64_t at_work;
    std::optional<int64_t> last;
    bool refused;
  };
  const Case cases[] = {
      {"0.8", 8, 10, false},  // exactly the share
      {"0.8", 7, 10, true},
      {"0.8", 7, std::nullopt, false},  // no run finished yet
      {"0.8", 0, 0, false},
      {"0", 0, 1000, false},
      {"1", 999, 1000, true},
      {"1.5", 10, 10, true},  // not a share
      {"-0.1", 10, 10, true},
      {"0,8", 10, 10, true},
      {"", 10, 10, true},
      {"nan", 10, 10, true},
  };
  for (const Case& c : cases) {
    config::GlobalConf g;
    g.DataFile = "/nonexistent/staff.csv";
    g.MinStaffShare = c.share;
    EXPECT_EQ(StaffFileRefused(g, c.at_work, c.last, now, today).has_value(), c.refused)
        << c.share << " " << c.at_work;
  }
}

TEST(GuardsTest, MassChanges) {
  config::GlobalConf g;
  EXPECT_FALSE(TooManyRemovals(g, 50));
  EXPECT_TRUE(TooManyRemovals(g, 51));
  g.MaxSwitchOffs = 0;  // no limit
  EXPECT_FALSE(TooManyRemovals(g, 100000));
  g.AllowMassChangesOn = "2025-03-07";
  EXPECT_TRUE(MassChangesAllowed(g, {2025, 3, 7}));
  EXPECT_FALSE(MassChangesAllowed(g, {2025, 3, 8}));  // the permission ends by itself
}

}  // namespace
}  // namespace jss::app
