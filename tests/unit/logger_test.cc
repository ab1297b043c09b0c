#include "tools/logger/logger.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "fake_env.h"
#include "faulty_env.h"

namespace jss::tools::logger {
namespace {

using jss::testing::FakeEnv;
using jss::testing::ReadFileOrMissing;
using jss::testing::ScopedTempCwd;

mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // Drops the file type bits, so that the result can be compared with 0644 directly.
  return st.st_mode & 07777;
}

class RunLogTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(kFolder); }

  static constexpr const char* kFolder = "./logs/07-03-2025/09-05-02";
  ScopedTempCwd cwd_;
  FakeEnv env_;
  // Declared after env_, which it is given when it is built.
  RunLog log_{env_, kFolder};
};

TEST_F(RunLogTest, RecordLayout) {
  struct Case {
    std::string text, prefix;
    bool is_error;
    std::string output_line, error_line, console;
  };
  // A text of several lines gets one prefix and one time, at its start. The closing line feed is
  // always added, so a text that ends with one leaves an empty line, and an empty text still makes
  // a record.
  const Case cases[] = {
      {"Парсим файл", "[USERS]", false, "[USERS][Инфо]2025/03/07 09:05:02 Парсим файл\n", "",
       "Парсим файл\n"},
      {"сбой", "[USER]", true, "[USER][Ошибка]2025/03/07 09:05:02 сбой\n",
       "[USER][Ошибка]2025/03/07 09:05:02 сбой\n", "сбой\nсбой\n"},
      {"x", "", false, "[Инфо]2025/03/07 09:05:02 x\n", "", "x\n"},
      {"", "[G]", false, "[G][Инфо]2025/03/07 09:05:02 \n", "", "\n"},
      {"a\nb", "[G]", false, "[G][Инфо]2025/03/07 09:05:02 a\nb\n", "", "a\nb\n"},
      {"ends\n", "[G]", true, "[G][Ошибка]2025/03/07 09:05:02 ends\n\n",
       "[G][Ошибка]2025/03/07 09:05:02 ends\n\n", "ends\n\nends\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The log appends, so both files are removed to leave only this row's record. It also lets a
    // row without an error show that error.log was not created.
    std::filesystem::remove(log_.OutputPath());
    std::filesystem::remove(log_.ErrorPath());
    env_.out.clear();
    log_.LogOutput(c.text, c.prefix, c.is_error);
    EXPECT_EQ(ReadFileOrMissing(log_.OutputPath()), c.output_line);
    EXPECT_EQ(ReadFileOrMissing(log_.ErrorPath()), c.is_error ? c.error_line : "<missing>");
    EXPECT_EQ(env_.out, c.console);
    EXPECT_EQ(env_.err, "");
  }
}

// On the journal's stream each console line carries its priority, and an
// error is printed once; the files are the same as on a terminal.
TEST_F(RunLogTest, OnTheJournalEachLineHasItsPriority) {
  FakeEnv journal;
  journal.journal = true;
  RunLog log(journal, kFolder);
  struct Case {
    std::string text;
    bool is_error;
    std::string console;
  };
  const Case cases[] = {
      {"Парсим файл", false, "<6>Парсим файл\n"},
      {"сбой", true, "<3>сбой\n"},
      {"", false, "<6>\n"},
      {"Учётная запись не создана\nОшибка: 500", true,
       "<3>Учётная запись не создана\n<3>Ошибка: 500\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    journal.out.clear();
    std::filesystem::remove(log.ErrorPath());
    log.LogOutput(c.text, "[USERS]", c.is_error);
    EXPECT_EQ(journal.out, c.console);
    EXPECT_EQ(ReadFileOrMissing(log.ErrorPath()),
              c.is_error ? "[USERS][Ошибка]2025/03/07 09:05:02 " + c.text + "\n" : "<missing>");
  }
  journal.out.clear();
  log.Notice("Глобальные настройки из файла c.yaml загружены\n");
  log.Notice("Логирую работу в файл ./x/output.log");
  EXPECT_EQ(journal.out,
            "<6>Глобальные настройки из файла c.yaml загружены\n<6>Логирую работу в файл "
            "./x/output.log\n");
  // Not on the journal: as they stand.
  env_.out.clear();
  log_.Notice("Логирую работу в файл ./x/output.log");
  EXPECT_EQ(env_.out, "Логирую работу в файл ./x/output.log");
}

TEST_F(RunLogTest, RecordsAppendAndTakeTheClockPerLine) {
  log_.LogOutput("one", "[A]");
  // Moves the clock between two records. The second must show 09:05:03, so the time is read for
  // each record and not kept from the start.
  env_.now.second = 3;
  log_.LogOutput("two", "[A]", true);
  EXPECT_EQ(ReadFileOrMissing(log_.OutputPath()),
            "[A][Инфо]2025/03/07 09:05:02 one\n[A][Ошибка]2025/03/07 09:05:03 two\n");
  EXPECT_EQ(ReadFileOrMissing(log_.ErrorPath()), "[A][Ошибка]2025/03/07 09:05:03 two\n");
}

TEST_F(RunLogTest, FilesCreatedByARecordHaveMode0644) {
  // With no mask the files show exactly the mode that was asked for. Under a common mask of 022 a
  // request for 0666 would also end as 0644 and hide the difference.
  const mode_t old_mask = ::umask(0);
  log_.LogOutput("x", "[A]", true);
  ::umask(old_mask);
  EXPECT_EQ(ModeOf(log_.OutputPath()), 0644u);
  EXPECT_EQ(ModeOf(log_.ErrorPath()), 0644u);
}

TEST_F(RunLogTest, MissingFolderIsFatalAndWritesNothing) {
  std::filesystem::remove_all("logs");
  try {
    log_.LogOutput("x", "[A]", true);
    FAIL() << "no Fatal";
  } catch (const Fatal& fatal) {
    // output.log is the file named, although this is an error record, so it is opened before
    // error.log.
    EXPECT_STREQ(fatal.what(),
                 "open ./logs/07-03-2025/09-05-02/output.log: no such file or directory");
  }
  // The top "logs" folder is made again, the dated ones are not.
  EXPECT_TRUE(std::filesystem::is_directory("logs"));
  EXPECT_FALSE(std::filesystem::exists(kFolder));
  EXPECT_EQ(env_.out, "");
}

TEST_F(RunLogTest, UnopenableErrorLogIsFatalBeforeOutputLogIsWritten) {
  std::filesystem::create_directory(log_.ErrorPath());  // a folder cannot be opened for writing
  EXPECT_THROW(log_.LogOutput("x", "[A]", true), Fatal);
  // Empty and not missing: output.log had been opened and created when error.log failed. Both
  // files are opened before anything is written, so a record is never left in only one of them.
  EXPECT_EQ(ReadFileOrMissing(log_.OutputPath()), "");
  EXPECT_EQ(env_.out, "");
}

TEST(LogFolderTest, Formats) {
  // The two readings lie on either side of midnight. The folder takes its day from the first and
  // its time from the second, which gives 07-03-2025/00-00-00.
  system::LocalTime date{2025, 3, 7, 23, 59, 59, 5, 0};
  system::LocalTime time{2025, 3, 8, 0, 0, 0, 6, 0};
  // Date and time come from two readings, as at start-up.
  EXPECT_EQ(MakeLogFolder(date, time), "./logs/07-03-2025/00-00-00");
  EXPECT_EQ(FatalReport(date, "open x: permission denied"),
            "2025/03/07 23:59:59 open x: permission denied\n");
  // This name is made from the real clock, so only its start and its length can be checked. The
  // length is fixed because days, months and times are padded to two digits.
  EXPECT_TRUE(LogFolder.starts_with("./logs/")) << LogFolder;
  EXPECT_EQ(LogFolder.size(), std::string("./logs/07-03-2025/09-05-02").size());
}

// A run's log that cannot take a record: the line that does not fit is not
// half written and left for later, the run hears of it once, and every
// record from then on reaches the console only.
TEST(RunLogFailureTest, ARecordThatCannotBeWrittenStopsTheRun) {
  ScopedTempCwd cwd;
  const std::string folder = "./logs/07-03-2025/09-05-02";
  std::filesystem::create_directories(folder);
  jss::testing::FaultyEnv env;
  jss::testing::FileFault full;
  full.path = "output.log";
  full.err = ENOSPC;
  full.after_bytes = 80;  // the first line (63 bytes) fits, the second does not
  env.faults.push_back(full);
  RunLog log(env, folder);
  std::vector<std::string> heard;
  log.StopOnFailure([&](const system::Error& e) { heard.push_back(e.text); });
  log.LogOutput("Первая запись", "[USERS]");
  log.LogOutput("Вторая запись, которая не помещается на диске", "[USERS]");
  log.LogOutput("Ошибка после", "[USERS]", true);
  const std::string cause = "write " + folder + "/output.log: no space left on device";
  EXPECT_EQ(heard, std::vector<std::string>{cause});
  ASSERT_TRUE(log.broken());
  EXPECT_EQ(log.broken()->text, cause);
  const std::string file = ReadFileOrMissing(folder + "/output.log");
  // The first line, then what the full disk took of the second: the rest of
  // it is never written later, nor anything after it.
  EXPECT_EQ(file.substr(0, file.find('\n') + 1),
            "[USERS][Инфо]2025/03/07 09:05:02 Первая запись\n");
  EXPECT_EQ(file.size(), 80u);
  EXPECT_EQ(ReadFileOrMissing(folder + "/error.log"), "<missing>");
  EXPECT_EQ(env.out,
            "Первая запись\nВторая запись, которая не помещается на диске\nОшибка после\n"
            "Ошибка после\n");
  // Without StopOnFailure the Part's log passes a failed write over.
  log.StopOnFailureEnds();
  EXPECT_NO_THROW(log.LogOutput("ещё одна", "[USERS]"));
}

// Before a run (start-up), a log file that cannot be opened ends the process
// at once, as the run log always did.
TEST(RunLogFailureTest, AnOpenFailureAtStartUpIsFatal) {
  ScopedTempCwd cwd;
  const std::string folder = "./logs/07-03-2025/09-05-02";
  std::filesystem::create_directories(folder);
  jss::testing::FaultyEnv env;
  jss::testing::FileFault refused;
  refused.path = "output.log";
  refused.kind = jss::testing::FileFault::Kind::kOpen;
  refused.err = EROFS;
  env.faults.push_back(refused);
  RunLog log(env, folder);
  try {
    log.LogOutput("запись", "[USERS]");
    FAIL() << "no Fatal";
  } catch (const Fatal& fatal) {
    EXPECT_EQ(std::string(fatal.what()), "open " + folder + "/output.log: read-only file system");
  }
}

}  // namespace
}  // namespace jss::tools::logger
