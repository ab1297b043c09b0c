// The state file: what is written is read back whole, and what is not a
// state is refused with its reason, never guessed at.
#include "app/state/run_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/reconcile/catch_up.h"
#include "app/state/state_book.h"
#include "fake_env.h"

namespace jss::app {
namespace {

TEST(RunStateTest, WrittenAndReadBack) {
  jss::testing::ScopedTempCwd cwd;
  RunState s;
  s.watermark = tools::csv::Date{2025, 3, 6};
  s.staff_at_work = 1234;
  s.letters = {{"new", "new@x", "Ян", "Новиков Ян", "it-members", {2025, 3, 5}, true, false}};
  s.sent = {{"old", "old@x", {2025, 2, 1}}};
  // The line break and the Cyrillic text have to survive the round trip; JSON does not allow a raw
  // line break inside a string, so it must be escaped.
  s.problems = {{"gone", "g@x", "deactivate", "нет ответа\nвторая строка", {2025, 3, 1}}};
  ASSERT_FALSE(SaveState(tools::system::Env::Default(), "state", s));
  auto read = LoadState("state");
  ASSERT_TRUE(std::holds_alternative<RunState>(read));
  // Both sides are compared as encoded text, so a field added to RunState is covered here only
  // once EncodeState writes it.
  EXPECT_EQ(EncodeState(std::get<RunState>(read)), EncodeState(s));
  struct stat st;
  ASSERT_EQ(::stat("state", &st), 0);
  // The mask drops the file type bits of st_mode; 0600 leaves reading and writing to the owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // names and addresses
  // No file: nothing owed yet.
  auto none = LoadState("missing");
  ASSERT_TRUE(std::holds_alternative<RunState>(none));
  EXPECT_FALSE(std::get<RunState>(none).watermark);
}

TEST(RunStateTest, WhatIsNotAStateIsRefused) {
  // This shared tail holds valid values, so a refusal comes from the head of the case. Null is a
  // valid value, while an absent key is not: a null watermark gets past its check, a left-out one
  // is "missing".
  const std::string empty_lists =
      R"("staffAtWork": null, "letters": [], "sent": [], "problems": [])";
  const struct {
    std::string text, error;
  } cases[] = {
      {"", "not JSON: "},
      {"[]", "not a JSON object"},
      {R"({"version": 2, "watermark": null, )" + empty_lists + "}", "version 2 is not known"},
      {R"({"version": 1, )" + empty_lists + "}", "watermark: missing"},
      {R"({"version": 1, "watermark": "07.03.2025", )" + empty_lists + "}",
       "watermark: not a date YYYY-MM-DD"},
      {R"({"version": 1, "watermark": null, "staffAtWork": -1, "letters": [], "sent": [],
          "problems": []})",
       "staffAtWork: not a count"},
      {R"({"version": 1, "watermark": null, "staffAtWork": 5, "letters": {}, "sent": [],
          "problems": []})",
       "letters: not a list"},
      {R"({"version": 1, "watermark": null, "staffAtWork": 5, "letters": [{"login": "a"}],
          "sent": [], "problems": []})",
       "letters[0].email: missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto decoded = DecodeState(c.text);
    ASSERT_TRUE(std::holds_alternative<tools::system::Error>(decoded));
    // Only the beginning is compared, because further detail follows "not JSON: ".
    EXPECT_TRUE(std::get<tools::system::Error>(decoded).text.starts_with(c.error))
        << std::get<tools::system::Error>(decoded).text;
  }
}

// A repeated report of the same person and step replaces the text but keeps the day: opened on the
// 7th and reported again on the 9th, the problem still dates from the 7th. The second book starts
// from the first one's snapshot, as a later run would.
TEST(RunStateTest, ProblemsKeepTheDayTheyOpened) {
  StateBook book(tools::system::Env::Default(), "", {}, {2025, 3, 7});
  const StaffInfo gone{"x", "Ушедший Лев", "Лев", "gone", "g@x", false};
  ASSERT_FALSE(book.SetProblem(gone, Step::kDeactivate, "нет ответа"));
  StateBook next(tools::system::Env::Default(), "", book.Snapshot(), {2025, 3, 9});
  ASSERT_FALSE(next.SetProblem(gone, Step::kDeactivate, "другая причина"));
  ASSERT_EQ(next.Snapshot().problems.size(), 1u);
  EXPECT_EQ(next.Snapshot().problems[0].since, (tools::csv::Date{2025, 3, 7}));
  EXPECT_EQ(next.Snapshot().problems[0].text, "другая причина");
  // The login was stored as "gone", so clearing has to ignore letter case.
  ASSERT_FALSE(next.ClearProblem("GONE"));
  EXPECT_TRUE(next.Snapshot().problems.empty());
}

// The days missed are the gap from the watermark to today less one, and the window is the larger
// of that and catchUpDays, capped at 60. From 27 February to 10 March is 11 days, so 10 were
// missed, which beats a setting of 3. On a tie the setting is given as the reason.
TEST(CatchUpTest, WindowFromTheLastFinishedMorning) {
  using tools::csv::Date;
  const Date today{2025, 3, 10};
  struct Case {
    int64_t catch_up;
    std::optional<Date> watermark;
    int days;
    std::string why;
    // Holds the first and last day lost to the cap. With a watermark of 7 January 61 days were
    // missed; the 60-day window reaches back to 9 January, so 8 January alone is left out and
    // stands at both ends.
    std::optional<std::pair<Date, Date>> uncovered;
  };
  const Case cases[] = {
      {7, std::nullopt, 7, "по настройке catchUpDays", std::nullopt},
      {0, std::nullopt, 0, "по настройке catchUpDays", std::nullopt},
      {7, Date{2025, 3, 10}, 7, "по настройке catchUpDays", std::nullopt},  // a rerun
      {0, Date{2025, 3, 9}, 0, "по настройке catchUpDays", std::nullopt},   // yesterday's
      {0, Date{2025, 3, 7}, 2, "последний завершённый запуск был 2025-03-07", std::nullopt},
      {3, Date{2025, 2, 27}, 10, "последний завершённый запуск был 2025-02-27", std::nullopt},
      {7, Date{2025, 1, 8}, 60, "последний завершённый запуск был 2025-01-08", std::nullopt},
      {7, Date{2025, 1, 7}, 60, "последний завершённый запуск был 2025-01-07",
       std::pair{Date{2025, 1, 8}, Date{2025, 1, 8}}},
  };
  for (const Case& c : cases) {
    const CatchUpWindow w = ChooseWindow(c.catch_up, c.watermark, today);
    EXPECT_EQ(w.days, c.days) << c.why;
    EXPECT_EQ(w.why, c.why);
    EXPECT_EQ(w.uncovered, c.uncovered) << c.why;
  }
}

}  // namespace
}  // namespace jss::app
