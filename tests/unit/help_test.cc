/*
 * Pins down the help texts of the command line: where columns start, where lines break and which
 * flags are listed. Whole texts are compared at 80 columns for the program and for both of its
 * commands, and the program's text again at 40. A further test takes widths from 20 to 80 and
 * checks a rule on line length instead of exact text. ProgramHelp needs just a program name and a
 * width, while CommandHelp also takes a section, which Command() finds in config::Sections(). A
 * change to a flag's name, default or description therefore has to be repeated in the expected
 * texts.
 */
#include "app/cli/help.h"

#include <gtest/gtest.h>

#include <regex>

#include "tools/text/utf8.h"

namespace jss::app {
namespace {

// Looks a section up by its configuration name, such as "ProcessUsers", not by the "process-users"
// spelling shown in the help. The result refers into what Sections() returns, so that table has to
// outlive the call.
const config::SectionSpec& Command(std::string_view name) {
  for (const config::SectionSpec& s : config::Sections()) {
    if (s.name == name) return s;
  }
  // A misspelt name ends the test with an exception, as there is no section to refer to.
  throw std::logic_error("no such command");
}

// The widest row that shares a line with its description is `  -c, --config-file=""`, 22 columns;
// a gap of 4 makes descriptions start after column 26. Longer rows, such as --data-file, put the
// description on the next line at the same indent. The block serves both the program's help and
// that of process-users, whose own short rows are no wider than 22.
constexpr std::string_view kTopRows80 =
    R"(  -h, --help              Show context-sensitive help.
      --use-vault         Использовать Vault для получения секретной информации
      --dry-run           Только обрабатывать информацию, но не отправлять её на
                          целевой сайт
  -c, --config-file=""    Относительный или абсолютный путь до yaml файла
                          конфигурации, например ./config/config.yaml
  -f, --data-file="./data/users_morvelinka.csv"
                          Относительный или абсолютный путь до файла со списком
                          сотрудников, например ./data/users_morvelinka.csv
  -j, --host="https://jira.example.com"
                          Путь до целевого сайта Jira, например
                          https://jira.example.com
  -t, --token=STRING      Токен, под которым будет выполнено подключение к Jira
)";

// The shared rows end with a line break, so the break that opens the next literal produces the
// blank line before "Commands:". The whole text is compared, which makes trailing blanks and the
// final line break count too.
TEST(HelpTest, ProgramHelpAt80Columns) {
  const std::string expected = std::string(R"(Usage: jss <command> [flags]

Flags:
)") + std::string(kTopRows80) +
                               R"(
Commands:
  process-users [flags]
    Обработать по файлу пользователей, которые выходят на работу сегодня и были
    уволены

  send-email [flags]
    Отправить сообщения новичкам

Run "jss <command> --help" for more information on a command.
)";
  EXPECT_EQ(ProgramHelp("jss", 80), expected);
}

TEST(HelpTest, ProcessUsersHelpAt80Columns) {
  const std::string expected = std::string(R"(Usage: jss process-users [flags]

Обработать по файлу пользователей, которые выходят на работу сегодня и были
уволены

Flags:
)") + std::string(kTopRows80) +
                               R"(
      --default-groups="confluence-users"
                          Стандартные группы, которые назначаются созданным
                          пользователям. Разделитель - запятая
      --disable-all       Отключать всех пользователей, а не только уволенных
                          сегодня
      --create-all        Создавать всех пользователей, а не только принятых на
                          работу сегодня
)";
  EXPECT_EQ(CommandHelp("jss", Command("ProcessUsers"), 80), expected);
}

// --send-email-to-new takes 25 columns, so with the gap of 4 descriptions start after column 29
// instead of 26. Three columns fewer move several line breaks, which is why kTopRows80 cannot be
// reused here.
TEST(HelpTest, SendEmailHelpAt80Columns) {
  // The widest short row (--send-email-to-new) widens the first column for
  // the top-level rows too.
  const std::string expected = R"(Usage: jss send-email [flags]

Отправить сообщения новичкам

Flags:
  -h, --help                 Show context-sensitive help.
      --use-vault            Использовать Vault для получения секретной
                             информации
      --dry-run              Только обрабатывать информацию, но не отправлять её
                             на целевой сайт
  -c, --config-file=""       Относительный или абсолютный путь до yaml файла
                             конфигурации, например ./config/config.yaml
  -f, --data-file="./data/users_morvelinka.csv"
                             Относительный или абсолютный путь до файла со
                             списком сотрудников, например
                             ./data/users_morvelinka.csv
  -j, --host="https://jira.example.com"
                             Путь до целевого сайта Jira, например
                             https://jira.example.com
  -t, --token=STRING         Токен, под которым будет выполнено подключение к
                             Jira

      --send-email-to-new    Отправлять почту новым сотруднникам
  -e, --email-file="./data/email/draft.htm"
                             Относительный или абсолютный путь до файла с телом
                             письма-приветствия, например ./data/email/draft.htm
  -i, --images-folder="./data/email/images"
                             Относительный или абсолютный путь до папки с
                             картинками, например ./data/email/images
      --from="helpdesk@example.com"
                             Почтовый ящик, от которого идёт отправка сообщения,
                             например helpdesk@example.com
      --to=STRING            Получатель сообщения
      --subject="Привет, коллега!"
                             Тема сообщения
      --password=STRING      Пароль от почтового ящика, указанного в From
      --smtp-host="mail.example.com"
                             Почтовый сервер, отправляющий сообщения
      --smtp-port=25         Порт почтового сервера, отправляющий сообщения
)";
  EXPECT_EQ(CommandHelp("jss", Command("SendEmail"), 80), expected);
}

// The --data-file row is 47 columns wide, too much to share a line at 80 but not at 200. The text
// searched for ends in a line break, so it also proves that the description was not wrapped.
TEST(HelpTest, WideTerminalKeepsLongRowsOnOneLine) {
  const std::string help = ProgramHelp("jss", 200);
  EXPECT_NE(help.find("  -f, --data-file=\"./data/users_morvelinka.csv\"    Относительный или "
                      "абсолютный путь до файла со списком сотрудников, например "
                      "./data/users_morvelinka.csv\n"),
            std::string::npos)
      << help;
}

TEST(HelpTest, NoLinePassesANarrowTerminalWhereABlankAllowsABreak) {
  // An option row's left part may stand whole, and so may a single word
  // longer than the line; everything else fits.
  const std::regex left_part(R"(  (-., |    )--[a-z0-9-]+(=("[^"]*"|\S+))?)");
  // Every width in the range is tried, because a wrapping mistake may show at a single width where
  // a word ends just at the edge. The long program name makes the usage line wrap as well.
  for (int width = 20; width <= 80; ++width) {
    for (const std::string& help : {ProgramHelp("jira-staff-sync", width),
                                    CommandHelp("jira-staff-sync", Command("ProcessUsers"), width),
                                    CommandHelp("jira-staff-sync", Command("SendEmail"), width)}) {
      // Goes through the lines by their closing '\n'; text after the last one would not be looked
      // at.
      for (size_t start = 0, end; (end = help.find('\n', start)) != std::string::npos;
           start = end + 1) {
        const std::string line = help.substr(start, end - start);
        // Width is counted in characters, not bytes: "целевой сайт" is 12 characters but 23 bytes
        // in UTF-8, so a byte count would report lines that fit.
        if (tools::text::RuneCount(line) <= static_cast<size_t>(width)) continue;
        const bool one_word = line.find(' ', line.find_first_not_of(' ')) == std::string::npos;
        EXPECT_TRUE(one_word || std::regex_match(line, left_part))
            << "width " << width << ": " << line;
      }
    }
  }
}

// At 40 columns descriptions move below their rows with an indent of 8. The usage line is exactly
// 40 characters long and must stay unbroken, so this also checks that a line may fill the full
// width.
TEST(HelpTest, NarrowTerminalPutsHelpTextsBelowTheirRows) {
  EXPECT_EQ(ProgramHelp("jira-staff-sync", 40), R"(Usage: jira-staff-sync <command> [flags]

Flags:
  -h, --help
        Show context-sensitive help.
      --use-vault
        Использовать Vault для получения
        секретной информации
      --dry-run
        Только обрабатывать информацию,
        но не отправлять её на целевой
        сайт
  -c, --config-file=""
        Относительный или абсолютный
        путь до yaml файла конфигурации,
        например ./config/config.yaml
  -f, --data-file="./data/users_morvelinka.csv"
        Относительный или абсолютный
        путь до файла со списком
        сотрудников, например
        ./data/users_morvelinka.csv
  -j, --host="https://jira.example.com"
        Путь до целевого сайта Jira,
        например
        https://jira.example.com
  -t, --token=STRING
        Токен, под которым будет
        выполнено подключение к Jira

Commands:
  process-users [flags]
    Обработать по файлу пользователей,
    которые выходят на работу сегодня и
    были уволены

  send-email [flags]
    Отправить сообщения новичкам

Run "jira-staff-sync <command> --help"
for more information on a command.
)");
  // With send-email the first line would take 33 of 30 columns, so the break comes before it. The
  // continuation is indented by 7, the length of "Usage: ".
  const std::string usage = "Usage: jira-staff-sync\n       send-email [flags]\n";
  EXPECT_EQ(CommandHelp("jira-staff-sync", Command("SendEmail"), 30).substr(0, usage.size()),
            usage);
}

}  // namespace
}  // namespace jss::app
