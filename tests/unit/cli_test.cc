/*
 * Checks how the program's arguments become settings and an outcome. One table drives most of it:
 * a loop parses each argument list into a fresh GlobalConf, compares the outcome, command and
 * message exactly, and lets a case look at the settings through its own check. The cases cover
 * where options may stand relative to the command word, how values are attached, which values are
 * accepted and what an error suggests. Two short tests then cover the program name and the layout
 * of the error line that carries such a message.
 */
#include "app/cli/cli.h"

#include <gtest/gtest.h>

#include <functional>

namespace jss::app {
namespace {

using Outcome = CommandLine::Outcome;
using config::GlobalConf;

// One argument list, without the program's own name, and what parsing it must give. check is
// optional and is given for kRun cases, where the settings matter.
struct ParseCase {
  std::vector<std::string> args;
  Outcome outcome;
  // The command word recognised before parsing ended, also when it ended in an error: a bad option
  // after process-users leaves process-users here, one before the command word leaves it empty.
  std::string command;
  std::string message;  // for errors
  std::function<void(const GlobalConf&)> check = nullptr;
};

// Compared as a whole, so the two spaces after the comma are part of the expected text.
const std::string kExpectedCommand = "expected one of \"process-users\",  \"send-email\"";

TEST(ParseCommandLineTest, Grammar) {
  // Several errors stand next to the nearest accepted input. Port 9223372036854775807 is the
  // largest signed 64-bit value and passes, one more is refused; -1 passes too, so parsing checks
  // the type and not whether the port makes sense. Suggestions for a command go by likeness: p
  // begins process-users, sendemail is close to send-email, x gets none, and an empty argument,
  // which begins both, gets both.
  const std::vector<ParseCase> cases = {
      {{}, Outcome::kError, "", kExpectedCommand},
      {{"process-users"},
       Outcome::kRun,
       "process-users",
       "",
       [](const GlobalConf& c) {
         // Every field of both commands takes its default, whatever the command.
         EXPECT_FALSE(c.UseVault);
         EXPECT_FALSE(c.DryRun);
         EXPECT_EQ(c.ConfigFile, "");
         EXPECT_EQ(c.DataFile, "./data/users_morvelinka.csv");
         EXPECT_EQ(c.Host, "https://jira.example.com");
         EXPECT_EQ(c.Token, "");
         EXPECT_EQ(c.ProcessUsers.DefaultGroups, "confluence-users");
         EXPECT_FALSE(c.ProcessUsers.DisableAll);
         EXPECT_FALSE(c.ProcessUsers.CreateAll);
         EXPECT_FALSE(c.SendEmail.SendEmailToNew);
         EXPECT_EQ(c.SendEmail.EmailFile, "./data/email/draft.htm");
         EXPECT_EQ(c.SendEmail.ImagesFolder, "./data/email/images");
         EXPECT_EQ(c.SendEmail.From, "helpdesk@example.com");
         EXPECT_EQ(c.SendEmail.To, "");
         EXPECT_EQ(c.SendEmail.Subject, "Привет, коллега!");
         EXPECT_EQ(c.SendEmail.Password, "");
         EXPECT_EQ(c.SendEmail.SmtpHost, "mail.example.com");
         EXPECT_EQ(c.SendEmail.SmtpPort, 25);
       }},
      {{"--dry-run", "process-users"},
       Outcome::kRun,
       "process-users",
       "",
       [](const GlobalConf& c) { EXPECT_TRUE(c.DryRun); }},
      {{"process-users", "--dry-run", "--use-vault"},
       Outcome::kRun,
       "process-users",
       "",
       [](const GlobalConf& c) { EXPECT_TRUE(c.DryRun && c.UseVault); }},
      {{"process-users", "--default-groups=a,b", "--disable-all", "--create-all"},
       Outcome::kRun,
       "process-users",
       "",
       [](const GlobalConf& c) {
         // The comma-separated list is kept as one string here; parsing does not split it.
         EXPECT_EQ(c.ProcessUsers.DefaultGroups, "a,b");
         EXPECT_TRUE(c.ProcessUsers.DisableAll && c.ProcessUsers.CreateAll);
       }},
      {{"-cconf.yaml", "process-users", "-f", "staff.csv", "-jhttp://h/jira", "-t", "tok"},
       Outcome::kRun,
       "process-users",
       "",
       [](const GlobalConf& c) {
         EXPECT_EQ(c.ConfigFile, "conf.yaml");
         EXPECT_EQ(c.DataFile, "staff.csv");
         EXPECT_EQ(c.Host, "http://h/jira");
         EXPECT_EQ(c.Token, "tok");
       }},
      {{"--config-file", "a.yaml", "--data-file=b.csv", "--host", "h", "--token=", "send-email"},
       Outcome::kRun,
       "send-email",
       "",
       [](const GlobalConf& c) {
         // The command word comes last here, so options shared by both commands may stand before
         // it. --token= gives an empty value and is accepted, unlike a bare --token with nothing
         // after it, which is an error further down.
         EXPECT_EQ(c.ConfigFile, "a.yaml");
         EXPECT_EQ(c.DataFile, "b.csv");
         EXPECT_EQ(c.Host, "h");
         EXPECT_EQ(c.Token, "");
       }},
      {{"send-email", "--send-email-to-new", "-e", "l.htm", "-iimg", "--from=a@b", "--to", "c@d",
        "--subject", "S", "--password", "p w", "--smtp-host", "mx", "--smtp-port", "2525"},
       Outcome::kRun,
       "send-email",
       "",
       [](const GlobalConf& c) {
         const auto& e = c.SendEmail;
         EXPECT_TRUE(e.SendEmailToNew);
         // Seven text fields are joined to be checked at once, in the order letter, images,
         // sender, recipient, subject, password, host. The space in "p w" must survive, because
         // each argument arrives as one value.
         EXPECT_EQ(
             e.EmailFile + e.ImagesFolder + e.From + e.To + e.Subject + e.Password + e.SmtpHost,
             "l.htmimga@bc@dSp wmx");
         EXPECT_EQ(e.SmtpPort, 2525);
       }},
      // Booleans take a value only after "=", in any letter case.
      {{"process-users", "--dry-run=YES", "--disable-all=0", "--create-all=No", "--use-vault=1"},
       Outcome::kRun,
       "process-users",
       "",
       [](const GlobalConf& c) {
         EXPECT_TRUE(c.DryRun && c.UseVault);
         // 0 and No give false, which is also the default of both options, so the case rests as
         // much on these spellings being accepted without an error.
         EXPECT_FALSE(c.ProcessUsers.DisableAll || c.ProcessUsers.CreateAll);
       }},
      {{"process-users", "--dry-run=MAYBE"},
       Outcome::kError,
       "process-users",
       "--dry-run: bool value must be true, 1, yes, false, 0 or no but got \"maybe\""},
      // Lower case is Unicode lower case.
      {{"process-users", "--dry-run=ДА"},
       Outcome::kError,
       "process-users",
       "--dry-run: bool value must be true, 1, yes, false, 0 or no but got \"да\""},
      {{"process-users", "--dry-run", "maybe"},
       Outcome::kError,
       "process-users",
       "unexpected argument maybe"},
      // A later occurrence wins.
      {{"-t", "a", "process-users", "--token=b", "--dry-run", "--dry-run=false"},
       Outcome::kRun,
       "process-users",
       "",
       [](const GlobalConf& c) {
         // The last one counts even across spellings and positions: -t a stands before the command
         // and --token=b after it. --dry-run=false likewise takes back the earlier --dry-run.
         EXPECT_EQ(c.Token, "b");
         EXPECT_FALSE(c.DryRun);
       }},
      {{"send-email", "--smtp-port=-1"},
       Outcome::kRun,
       "send-email",
       "",
       [](const GlobalConf& c) { EXPECT_EQ(c.SendEmail.SmtpPort, -1); }},
      {{"send-email", "--smtp-port", "9223372036854775807"},
       Outcome::kRun,
       "send-email",
       "",
       [](const GlobalConf& c) { EXPECT_EQ(c.SendEmail.SmtpPort, INT64_MAX); }},
      {{"send-email", "--smtp-port=abc"},
       Outcome::kError,
       "send-email",
       "--smtp-port: expected a valid 64 bit int but got \"abc\""},
      {{"send-email", "--smtp-port=9223372036854775808"},
       Outcome::kError,
       "send-email",
       "--smtp-port: expected a valid 64 bit int but got \"9223372036854775808\""},
      {{"send-email", "--smtp-port=1_000"},
       Outcome::kError,
       "send-email",
       "--smtp-port: expected a valid 64 bit int but got \"1_000\""},
      {{"send-email", "--smtp-port="},
       Outcome::kError,
       "send-email",
       "--smtp-port: expected a valid 64 bit int but got \"\""},
      // Command options stand only after their own command word.
      {{"--default-groups", "x", "process-users"},
       Outcome::kError,
       "",
       "unknown flag --default-groups"},
      {{"process-users", "--send-email-to-new"},
       Outcome::kError,
       "process-users",
       "unknown flag --send-email-to-new"},
      {{"send-email", "--create-all=true"},
       Outcome::kError,
       "send-email",
       "unknown flag --create-all"},
      {{"p"}, Outcome::kError, "", "unexpected argument p, did you mean \"process-users\"?"},
      {{"sendemail"},
       Outcome::kError,
       "",
       "unexpected argument sendemail, did you mean \"send-email\"?"},
      {{"x"}, Outcome::kError, "", "unexpected argument x"},
      {{""},
       Outcome::kError,
       "",
       "unexpected argument , did you mean one of \"process-users\", \"send-email\"?"},
      {{"process-users", "send-email"},
       Outcome::kError,
       "process-users",
       "unexpected argument send-email"},
      {{"--hlep"}, Outcome::kError, "", "unknown flag --hlep, did you mean \"--help\"?"},
      {{"process-users", "-x"},
       Outcome::kError,
       "process-users",
       "unknown flag -x, did you mean one of \"-h\", \"-c\", \"-f\", \"-j\", \"-t\"?"},
      // A short flag is one character, however many bytes it takes.
      {{"-с", "conf.yaml", "process-users"},
       Outcome::kError,
       "",
       "unknown flag -с, did you mean one of \"-h\", \"-c\", \"-f\", \"-j\", \"-t\"?"},
      {{"process-users", "-hс"},
       Outcome::kError,
       "process-users",
       "unknown flag -с, did you mean one of \"-h\", \"-c\", \"-f\", \"-j\", \"-t\"?"},
      {{"process-users", "-cс.yaml"},
       Outcome::kRun,
       "process-users",
       "",
       [](const GlobalConf& c) { EXPECT_EQ(c.ConfigFile, "с.yaml"); }},
      {{"process-users", "--disable"},
       Outcome::kError,
       "process-users",
       "unknown flag --disable, did you mean \"--disable-all\"?"},
      {{"process-users", "--token"},
       Outcome::kError,
       "process-users",
       "--token: expected string value but got nothing"},
      {{"process-users", "--token", "--dry-run"},
       Outcome::kError,
       "process-users",
       "--token: expected string value but got \"--dry-run\" (long flag)"},
      // Help wins only over an otherwise valid line, and names the command
      // given before or after it.
      {{"--help"}, Outcome::kHelp, "", ""},
      {{"-h", "process-users"}, Outcome::kHelp, "process-users", ""},
      {{"send-email", "--help", "--from=x"}, Outcome::kHelp, "send-email", ""},
      {{"--help", "--bogus"}, Outcome::kError, "", "unknown flag --bogus"},
      {{"--help", "--dry-run=maybe", "send-email"},
       Outcome::kError,
       "",
       "--dry-run: bool value must be true, 1, yes, false, 0 or no but got \"maybe\""},
      {{"--", "send-email"}, Outcome::kRun, "send-email", ""},
      {{"process-users", "--", "--dry-run"},
       Outcome::kError,
       "process-users",
       "unexpected argument --dry-run"},
      // Keys of the settings file alone are no options.
      {{"process-users", "--jira-retries=1"},
       Outcome::kError,
       "process-users",
       "unknown flag --jira-retries"},
      {{"send-email", "--password-file", "p"},
       Outcome::kError,
       "send-email",
       "unknown flag --password-file"},
  };
  for (const ParseCase& c : cases) {
    std::string joined;
    // Brackets keep the arguments apart in a failure report: {""} shows as [] and differs from no
    // arguments at all, which show as nothing.
    for (const std::string& a : c.args) joined += "[" + a + "]";
    SCOPED_TRACE(joined);
    // New for each case, since ParseCommandLine writes into it and a value left from an earlier
    // case could hide a missing default.
    GlobalConf conf;
    const CommandLine line = ParseCommandLine(c.args, conf);
    EXPECT_EQ(line.outcome, c.outcome);
    EXPECT_EQ(line.command, c.command);
    EXPECT_EQ(line.message, c.message);
    if (c.check) c.check(conf);
  }
}

// The part after the last slash is taken; a name without a slash comes back unchanged.
TEST(ParseCommandLineTest, ProgramNameIsLastPathComponent) {
  EXPECT_EQ(ProgramName("/usr/local/bin/jira-staff-sync"), "jira-staff-sync");
  EXPECT_EQ(ProgramName("./jss"), "jss");
  EXPECT_EQ(ProgramName("jss"), "jss");
}

// Continuation lines are indented as far as the prefix is wide: "jss: error: " has 12 characters,
// so b gets 12 spaces. Each line, the last included, ends in a newline.
TEST(ParseCommandLineTest, ErrorLineIndentsContinuationLines) {
  EXPECT_EQ(ErrorLine("jss", "unknown flag -x"), "jss: error: unknown flag -x\n");
  EXPECT_EQ(ErrorLine("jss", "unexpected argument a\nb"),
            "jss: error: unexpected argument a\n"
            "            b\n");
}

}  // namespace
}  // namespace jss::app
