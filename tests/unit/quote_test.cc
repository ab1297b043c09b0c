/*
 * Checks that Quote turns any bytes into a readable double-quoted literal and that TrimSpace
 * strips Unicode white space from both ends of a text.
 */
#include "tools/text/quote.h"

#include <gtest/gtest.h>

#include "tools/text/utf8.h"

namespace jss::tools::text {
namespace {

TEST(QuoteTest, Escapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"./conf.yaml", R"("./conf.yaml")"},
      {"файл настроек.yaml", R"("файл настроек.yaml")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"\xff", R"("\xff")"},  // invalid UTF-8 byte
      {"a\xc2\xa0"
       "b",
       R"("a\u00a0b")"},  // no-break space is not printable
      {"\xe2\x80\xa8", R"("\u2028")"},
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},
      {"emoji \xf0\x9f\x98\x80", "\"emoji \xf0\x9f\x98\x80\""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Quote(in), out);
}

TEST(Utf8Test, TrimSpaceRemovesUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(TrimSpace(" \t\xc2\xa0"
                      "abc \xe3\x80\x80\n"),
            "abc");
  EXPECT_EQ(TrimSpace("\xe2\x80\x8b"
                      "abc"),
            "\xe2\x80\x8b"
            "abc");  // zero width space is not white space
  EXPECT_EQ(TrimSpace("   "), "");
  // The invalid byte ends the trimming and is kept; only the blank after it goes.
  EXPECT_EQ(TrimSpace("a\xff "), "a\xff");
}

}  // namespace
}  // namespace jss::tools::text
