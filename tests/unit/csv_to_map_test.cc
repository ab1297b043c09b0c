/*
 * Writes small CSV files, runs CSVToMap on them and checks three results: the records given to the
 * callback, the console text gathered in env_.out and the error log file. Successful reads go
 * through Read, which turns each record into one comparable string. The failure test calls
 * CSVToMap directly, because there the call must throw logger::Fatal.
 */
#include "tools/csv/csv_to_map.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "fake_env.h"

namespace jss::tools::csv {
namespace {

using jss::testing::FakeEnv;
using jss::testing::ReadFileOrMissing;
using jss::testing::ScopedTempCwd;
using jss::testing::WriteFile;

// Member order matters: log_ is built from env_, so env_ has to be declared before it.
class CsvToMapTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(log_.folder()); }

  // Each record as "name=value" pairs for the given column names.
  std::vector<std::string> Read(const std::string& path, const std::vector<std::string>& names) {
    // The text is built inside the callback, so nothing of a record is used after its call
    // returns.
    std::vector<std::string> rows;
    CSVToMap(path, log_, [&](const CsvRecord& r) {
      std::string row;
      for (const std::string& n : names) row += n + "=" + std::string(r.Get(n)) + ";";
      rows.push_back(row);
    });
    return rows;
  }

  ScopedTempCwd cwd_;
  FakeEnv env_;
  logger::RunLog log_{env_, "./logs/l"};
};

// When a column name repeats, the last column wins: "Имя" gives Б, not А. Names are compared
// exactly, so "Email " with its trailing blank is a column apart from "Email", and an unknown name
// gives an empty value.
TEST_F(CsvToMapTest, RecordsByColumnName) {
  WriteFile("s.csv", "Имя;Email ;Имя;Email\nА;a1;Б;b1\nВ;a2;Г;b2\n");
  EXPECT_EQ(Read("s.csv", {"Имя", "Email", "Email ", "Фамилия"}),
            (std::vector<std::string>{"Имя=Б;Email=b1;Email =a1;Фамилия=;",
                                      "Имя=Г;Email=b2;Email =a2;Фамилия=;"}));
  EXPECT_EQ(env_.out, "Чтение файла s.csv\nФайл s.csv прочитан\n");
  EXPECT_EQ(ReadFileOrMissing(log_.ErrorPath()), "<missing>");
}

// If the three mark bytes were kept, they would become part of the first column's name, and
// looking up "Фамилия" would give an empty value.
TEST_F(CsvToMapTest, ByteOrderMarkIsDropped) {
  WriteFile("s.csv", "\xEF\xBB\xBFФамилия;Имя\nИванов;Иван\n");
  EXPECT_EQ(Read("s.csv", {"Фамилия"}), std::vector<std::string>{"Фамилия=Иванов;"});
}

// A file without a single byte is a successful read, not an error, and is announced like one.
TEST_F(CsvToMapTest, EmptyFileAndHeaderOnlyGiveNoRecords) {
  WriteFile("empty.csv", "");
  WriteFile("header.csv", "a;b\n");
  EXPECT_TRUE(Read("empty.csv", {"a"}).empty());
  EXPECT_TRUE(Read("header.csv", {"a"}).empty());
  EXPECT_EQ(env_.out,
            "Чтение файла empty.csv\nФайл empty.csv прочитан\n"
            "Чтение файла header.csv\nФайл header.csv прочитан\n");
}

TEST_F(CsvToMapTest, FailuresAreLoggedAndEndTheProcess) {
  std::filesystem::create_directory("dir");
  WriteFile("bad.csv", "a;b\n1;2\n3;4;\n");
  struct Case {
    std::string path;
    std::string console;
  };
  const Case cases[] = {
      {"missing.csv",
       "ошибка открытия файла missing.csv для чтения\nОшибка: open missing.csv: no such file or "
       "directory\n"},
      {"dir", "Чтение файла dir\nошибка чтения файла dir\nОшибка: read dir: is a directory\n"},
      {"bad.csv",
       "Чтение файла bad.csv\nошибка чтения файла bad.csv\nОшибка: record on line 3: wrong number "
       "of fields\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Console text and error file would otherwise carry over from the case before. Removing a file
    // that does not exist is no error.
    env_.out.clear();
    std::filesystem::remove(log_.ErrorPath());
    size_t records = 0;
    try {
      CSVToMap(c.path, log_, [&](const CsvRecord&) { ++records; });
      ADD_FAILURE() << "the process was not ended";
    } catch (const logger::Fatal& fatal) {
      // The cause is in the log already, and still owed to standard error.
      EXPECT_TRUE(fatal.has_report());
      EXPECT_TRUE(fatal.recorded());
      // The report starts at the first "ошибка", which leaves out the line announcing the read.
      EXPECT_EQ(std::string(fatal.what()) + "\n", c.console.substr(c.console.find("ошибка")));
    }
    // Error records show twice on the console, once per log file.
    const std::string error = c.console.substr(c.console.find("ошибка"));
    EXPECT_EQ(env_.out, c.console + error);
    EXPECT_EQ(ReadFileOrMissing(log_.ErrorPath()),
              "[CSV_parser][Ошибка]2025/03/07 09:05:02 " + error);
  }
}

}  // namespace
}  // namespace jss::tools::csv
