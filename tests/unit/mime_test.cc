/*
 * Checks how the pieces of a letter are put into mail form: text and bytes encoded, header values
 * folded or turned into encoded words, picture references given Content-IDs, addresses parsed and
 * written back, dates printed. The tests call the functions directly and share no state, so their
 * order doesn't matter. Functions that write header values are told how many columns the header's
 * name already takes, because the first line has that much less room. Expected texts are mostly
 * spelled out in full, but the long subject is decoded again and compared with its source, which
 * leaves the exact places of its breaks open.
 */
#include "tools/email/mime.h"

#include <gtest/gtest.h>

#include "fake_env.h"
#include "tools/email/mailbox.h"

namespace jss::tools::email {
namespace {

TEST(QuotedPrintableTest, Encoding) {
  // A line holds at most 75 characters, with the soft break's = as the 76th. After 72 letters the
  // three characters of =3D end at 75 and fit; after 73 they would end at 76, so the whole escape
  // moves to the next line, even though the text ends there.
  const std::pair<std::string, std::string> cases[] = {
      {"plain text", "plain text"},
      {"a=b", "a=3Db"},
      {"Привет", "=D0=9F=D1=80=D0=B8=D0=B2=D0=B5=D1=82"},
      {"line\nnext\r\nlast\rend", "line\r\nnext\r\nlast\r\nend"},
      {"blank at end \nand tab\t", "blank at end=20\r\nand tab=09"},
      // A blank before CR LF is encoded, and CR LF stays one line break.
      {"blank before CR LF \r\nnext", "blank before CR LF=20\r\nnext"},
      {std::string(80, 'x'), std::string(75, 'x') + "=\r\n" + std::string(5, 'x')},
      // An escape is never split by a soft break.
      {std::string(73, 'x') + "=", std::string(73, 'x') + "=\r\n=3D"},
      {std::string(72, 'x') + "=", std::string(72, 'x') + "=3D"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(QuotedPrintable(in), out) << in;
}

TEST(Base64LinesTest, LinesOf76) {
  EXPECT_EQ(Base64Lines(""), "");
  EXPECT_EQ(Base64Lines("a"), "YQ==");
  EXPECT_EQ(Base64Lines("ab"), "YWI=");
  EXPECT_EQ(Base64Lines("abc"), "YWJj");
  // Three bytes give four characters, so 120 bytes give 160: two lines of 76 and one of 8. CR LF
  // stands only between lines, with none after the last.
  const std::string encoded = Base64Lines(std::string(120, '\xff'));
  EXPECT_EQ(encoded,
            std::string(76, '/') + "\r\n" + std::string(76, '/') + "\r\n" + std::string(8, '/'));
  EXPECT_EQ(Base64Lines(std::string(57, 'a')).find("\r\n"), std::string::npos);  // exactly 76
}

TEST(HeaderValueTest, FoldingAndEncodedWords) {
  EXPECT_EQ(EncodeHeaderValue("Привет", 9), "=?UTF-8?Q?=D0=9F=D1=80=D0=B8=D0=B2=D0=B5=D1=82?=");
  EXPECT_EQ(EncodeHeaderValue("  Hello,\r\n\tcolleague!  ", 9), "Hello,colleague!");
  EXPECT_EQ(EncodeHeaderValue("a_b=c?d e", 9), "a_b=c?d e");
  // One letter outside ASCII puts the whole value into an encoded word. There _ stands for a
  // space, so a real _ must be escaped, as must the = and ? of the syntax.
  EXPECT_EQ(EncodeHeaderValue("Ё a_b=?", 0), "=?UTF-8?Q?=D0=81_a=5Fb=3D=3F?=");
  const std::string words =
      "Welcome to the team, colleague! We are glad to see you here with us today.";
  // The header's name takes 9 columns, and 67 characters up to "us" fill the line to 76. The space
  // before "today." moves down with it and marks the continuation line.
  EXPECT_EQ(EncodeHeaderValue(words, 9),
            "Welcome to the team, colleague! We are glad to see you here with us\r\n today.");
  // Long Cyrillic subjects: several words, each line within 76 characters,
  // no character split.
  const std::string subject =
      "Добро пожаловать в команду, дорогой коллега! Мы рады видеть вас сегодня";
  const std::string encoded = EncodeHeaderValue(subject, 9);
  size_t start = 0, line_no = 0;
  std::string decoded;
  for (size_t end; start <= encoded.size(); start = end + 2, ++line_no) {
    end = encoded.find("\r\n", start);
    if (end == std::string::npos) end = encoded.size();
    std::string line = encoded.substr(start, end - start);
    EXPECT_LE(line.size() + (line_no == 0 ? 9 : 0), 76u) << line;
    if (line_no > 0) {
      ASSERT_EQ(line[0], ' ');
      line.erase(0, 1);
    }
    ASSERT_TRUE(line.starts_with("=?UTF-8?Q?") && line.ends_with("?=")) << line;
    // Cuts off the 10 characters of the opening and the 2 of the closing ?=, 12 in all.
    line = line.substr(10, line.size() - 12);
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '=') {
        decoded += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        decoded += line[i] == '_' ? ' ' : line[i];
      }
    }
    // Each word holds whole characters: it decodes to valid UTF-8 alone.
    EXPECT_FALSE((static_cast<unsigned char>(decoded.back()) & 0xC0) == 0xC0) << line;
    // Leaving here skips ++line_no, so it stays the index of the last line, and the check below
    // asks for at least three lines.
    if (end == encoded.size()) break;
  }
  EXPECT_GT(line_no, 1u);
  EXPECT_EQ(decoded, subject);
}

TEST(ContentIdTest, NumberedByFirstReferenceThenTableOrder) {
  jss::testing::FakeEnv env;
  // A repeated name keeps its first number. footer.png2 begins with footer.png yet gets number 3
  // of its own: plain replacement of the shorter name would have left the second id with a stray 2
  // behind it.
  const LetterIds ids = AssignContentIds(
      "<img src=\"cid:welcome.png\"><a href=\"cid:footer.png\">x</a>"
      "<img src=\"cid:welcome.png\"> cid:welcome.png cid:footer.png2 <img src=\"cid:footer.png2\">",
      env);
  ASSERT_EQ(ids.ids.size(), 3u);
  EXPECT_EQ(ids.ids[0],
            (std::pair<std::string, std::string>{"welcome.png", "20250307.090502.1@mail.0"}));
  EXPECT_EQ(ids.ids[1].second, "20250307.090502.2@mail.0");
  EXPECT_EQ(
      ids.letter,
      "<img src=\"cid:20250307.090502.1@mail.0\"><a href=\"cid:20250307.090502.2@mail.0\">x</a>"
      "<img src=\"cid:20250307.090502.1@mail.0\"> cid:20250307.090502.1@mail.0 "
      "cid:20250307.090502.3@mail.0 <img src=\"cid:20250307.090502.3@mail.0\">");
  EXPECT_TRUE(AssignContentIds("<p>no pictures</p>", env).ids.empty());
}

TEST(MailboxTest, ParsingAndFormatting) {
  struct Case {
    std::string text;
    std::string formatted;  // or the error
  };
  // In the long Cyrillic name the first encoded word has 67 characters and stands after the 6 of
  // "From: ", 73 in all; one more letter takes six and would pass 76.
  const Case cases[] = {
      {"helpdesk@example.com", "<helpdesk@example.com>"},
      {"<helpdesk@example.com>", "<helpdesk@example.com>"},
      {"Help Desk <helpdesk@example.com>", "\"Help Desk\" <helpdesk@example.com>"},
      {"\"Desk, \\\"IT\\\"\" <hd@example.com>", "\"Desk, \\\"IT\\\"\" <hd@example.com>"},
      // Encoded words of at most 75 characters, the first one fitting behind
      // "From: ", never splitting a character.
      {"Служба поддержки <hd@example.com>",
       "=?UTF-8?Q?=D0=A1=D0=BB=D1=83=D0=B6=D0=B1=D0=B0_=D0=BF=D0=BE=D0=B4?= "
       "=?UTF-8?Q?=D0=B4=D0=B5=D1=80=D0=B6=D0=BA=D0=B8?= <hd@example.com>"},
      {"first.last+tag@sub.example.com", "<first.last+tag@sub.example.com>"},
      {"", "mail: no address"},
      {"not an address", "mail: no angle-addr"},
      // Past the "@", the bare address's own reason.
      {"user@", "mail: no domain in address"},
      {"a@b\r\nRCPT TO:<x@y>", "mail: invalid character in address"},
      {"a@b, c@d", "mail: expected single address"},
      // Comments wherever CFWS may stand; one after a bare address names it.
      {"hd@example.com (Help Desk)", "\"Help Desk\" <hd@example.com>"},
      {"hd@example.com (Служба (ИТ))",
       "=?UTF-8?Q?=D0=A1=D0=BB=D1=83=D0=B6=D0=B1=D0=B0_=28=D0=98=D0=A2=29?= <hd@example.com>"},
      {"(first) hd (x) @ (y) example.com", "<hd@example.com>"},
      {"Help (the) Desk <(c) hd@example.com (c)> (trailing)", "\"Help Desk\" <hd@example.com>"},
      {"hd@example.com (unclosed", "mail: unclosed comment"},
      {"Name <a@b", "mail: unclosed angle-addr"},
      {"Name <a@b> extra", "mail: expected single address"},
  };
  for (const Case& c : cases) {
    auto parsed = ParseMailbox(c.text);
    const std::string got = std::holds_alternative<Mailbox>(parsed)
                                ? FormatMailbox(std::get<Mailbox>(parsed), 6)
                                : std::get<MailboxError>(parsed).text;
    EXPECT_EQ(got, c.formatted) << c.text;
  }
}

TEST(FoldHeaderValueTest, KeepsAnInternationalAddressReadable) {
  // An address in UTF-8 (RFC 6532) stays as it is; only the display name is
  // ever encoded, by FormatMailbox.
  EXPECT_EQ(FoldHeaderValue("\"Help Desk\" <иванов@почта.рф>", 4),
            "\"Help Desk\" <иванов@почта.рф>");
  // 4 + 70 + 6 = 80 is past 76, so the line breaks before the space, which then begins the next
  // line.
  EXPECT_EQ(FoldHeaderValue(std::string(70, 'a') + " <b@c>", 4),
            std::string(70, 'a') + "\r\n <b@c>");
}

TEST(DateHeaderTest, NumericZone) {
  // The zone is the offset in seconds written as hours and minutes: 10800 gives +0300, and -34200,
  // nine and a half hours, gives -0930.
  EXPECT_EQ(DateHeader({2025, 3, 7, 9, 5, 2, 5, 3 * 3600}), "Fri, 07 Mar 2025 09:05:02 +0300");
  EXPECT_EQ(DateHeader({2024, 12, 31, 23, 0, 0, 2, -(9 * 3600 + 1800)}),
            "Tue, 31 Dec 2024 23:00:00 -0930");
}

}  // namespace
}  // namespace jss::tools::email
