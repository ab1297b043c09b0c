/*
 * Feeds in-memory text to the reader and compares the records it yields, and the error it ends
 * with, against a table of expected results. Records are drained with Next until it returns false,
 * and only then is error() asked, since false means either the end of the input or a failure. A
 * second test checks that fields of a mebibyte each come through whole.
 */
#include "tools/csv/csv_reader.h"

#include <gtest/gtest.h>

namespace jss::tools::csv {
namespace {

using Records = std::vector<std::vector<std::string>>;

struct Case {
  std::string name;
  std::string input;
  Records records;    // read before the error, if any
  std::string error;  // empty: the input reads to its end
};

// Columns in the expected errors count bytes from 1 on the line where parsing failed. In `1;x"y`
// the stray quote is byte 4. A quote never closed is reported just past the last byte: `"abc` has
// four bytes, hence column 5. "record on line" is put in front when the record began on an earlier
// line. A failing record is never handed out, so only those before it are expected.
TEST(CsvReaderTest, Dialect) {
  const Case cases[] = {
      {"plain", "a;b\n1;2\n", {{"a", "b"}, {"1", "2"}}, ""},
      {"CR LF reads as LF", "a;b\r\n1;2\r\n", {{"a", "b"}, {"1", "2"}}, ""},
      {"last line without line break", "a;b\n1;2", {{"a", "b"}, {"1", "2"}}, ""},
      {"CR as the very last byte is dropped", "a;b\n1;2\r", {{"a", "b"}, {"1", "2"}}, ""},
      {"other CRs are data", "a;b\n1\r2;3\r\r\n", {{"a", "b"}, {"1\r2", "3\r"}}, ""},
      {"empty lines are skipped", "\n\na;b\r\n\n1;2\n\n", {{"a", "b"}, {"1", "2"}}, ""},
      {"a line of blanks is a record", "a\n \n", {{"a"}, {" "}}, ""},
      {"blanks belong to the field", " a ; b \n", {{" a ", " b "}}, ""},
      {"empty fields", "a;b;c\n;;\n", {{"a", "b", "c"}, {"", "", ""}}, ""},
      {"quoted separators and line breaks",
       "a;b\n\"x;y\r\nz\";2\n",
       {{"a", "b"}, {"x;y\nz", "2"}},
       ""},
      {"doubled quotes", "a\n\"he said \"\"hi\"\"\"\n", {{"a"}, {"he said \"hi\""}}, ""},
      {"quoted empty fields", "a;b\n\"\";\"\"\n", {{"a", "b"}, {"", ""}}, ""},
      {"quoted field at the end of the input", "a\r\n\"x\"", {{"a"}, {"x"}}, ""},
      {"quoted field keeps a CR before a closing quote", "a\n\"x\r\"\r\n", {{"a"}, {"x\r"}}, ""},
      {"empty input", "", {}, ""},
      {"only empty lines", "\n\r\n\n", {}, ""},
      {"header only", "a;b\n", {{"a", "b"}}, ""},
      {"bare quote",
       "a;b\n1;x\"y\n",
       {{"a", "b"}},
       "parse error on line 2, column 4: bare \" in non-quoted-field"},
      {"blank before a quote",
       "a;b\n1; \"x\"\n",
       {{"a", "b"}},
       "parse error on line 2, column 4: bare \" in non-quoted-field"},
      {"text after a closing quote",
       "a;b\n\"x\"y;2\n",
       {{"a", "b"}},
       "parse error on line 2, column 3: extraneous or missing \" in quoted-field"},
      {"quote never closed",
       "a\n\"abc",
       {{"a"}},
       "parse error on line 2, column 5: extraneous or missing \" in quoted-field"},
      {"quote never closed over several lines",
       "a\n\"abc\ndef\n",
       {{"a"}},
       "record on line 2; parse error on line 3, column 5: extraneous or missing \" in "
       "quoted-field"},
      {"record spanning lines fails later",
       "a;b\n\"x\ny\";z\"w\n",
       {{"a", "b"}},
       "record on line 2; parse error on line 3, column 5: bare \" in non-quoted-field"},
      {"one field too many, line numbers count empty lines",
       "a;b\n\n1;2;\n",
       {{"a", "b"}},
       "record on line 3: wrong number of fields"},
      {"one field too few on a record spanning lines",
       "a;b;c\n1;\"2\n3\"\n",
       {{"a", "b", "c"}},
       "record on line 2: wrong number of fields"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case is const, so a copy is made to give the reader a writable buffer that lives as long
    // as the fields pointing to it.
    std::string data = c.input;
    CsvReader reader(data.data(), data.size());
    Records records;
    // Next refills this one vector, so each record is copied into strings before the next call.
    std::vector<std::string_view> fields;
    while (reader.Next(fields)) records.emplace_back(fields.begin(), fields.end());
    EXPECT_EQ(records, c.records);
    EXPECT_EQ(reader.error().value_or(""), c.error);
  }
}

TEST(CsvReaderTest, LongLines) {
  // The second line is 2,097,156 bytes long: two fields of 1,048,576, the separator, two quotes
  // and the line break.
  std::string data =
      "a;b\n" + std::string(1 << 20, 'x') + ";\"" + std::string(1 << 20, 'y') + "\"\n";
  CsvReader reader(data.data(), data.size());
  std::vector<std::string_view> fields;
  // The first call takes the header. Both are ASSERTs because the fields are indexed below.
  ASSERT_TRUE(reader.Next(fields));
  ASSERT_TRUE(reader.Next(fields));
  EXPECT_EQ(fields[0].size(), 1u << 20);
  EXPECT_EQ(fields[1], std::string(1 << 20, 'y'));
}

}  // namespace
}  // namespace jss::tools::csv
