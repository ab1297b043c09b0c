/*
 * Checks how field names turn into command-line option names and YAML keys, how settings text
 * becomes a GlobalConf or is refused with an exact message, and how a department table from the
 * file is laid over the built-in one. GetAllConf starts from a path and so also covers read
 * failures, while DecodeConf takes the text itself plus a name used in messages. Both give a
 * LoadedConf, whose error has to be tested before its text is read. The larger tests are tables of
 * rows run by one loop, so a new case is usually a new row; the tests on aliasing, depth and
 * repeated keys build their YAML in a loop, because the size of the input is what they are about.
 */
#include "config/config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "config/maping.h"
#include "fake_env.h"

namespace jss::config {
namespace {

using jss::testing::ScopedTempCwd;
using jss::testing::WriteFile;

TEST(ConfigNamesTest, OptionNamesAndFileKeysComeFromFieldNames) {
  // Each pair is a field name and the option expected from it. Words are split at capitals, a run
  // of digits is a word of its own (Okp12Members gives okp, 12, members), and in a run of capitals
  // the last one starts the next word, so HTTPServer gives http-server and not h-t-t-p-server.
  const std::pair<std::string, std::string> names[] = {
      {"DataFile", "data-file"},
      {"SendEmailToNew", "send-email-to-new"},
      {"SmtpPort", "smtp-port"},
      {"ProcessUsers", "process-users"},
      {"Host", "host"},
      {"Okp12Members", "okp-12-members"},
      {"HTTPServer", "http-server"},
      {"UseVault", "use-vault"},
  };
  for (const auto& [field, option] : names) EXPECT_EQ(OptionName(field), option);
  // The file key differs from the field name only in its first letter and takes no hyphens, so one
  // field has two spellings: sendEmailToNew in YAML and send-email-to-new as an option.
  EXPECT_EQ(FileKey("SendEmailToNew"), "sendEmailToNew");
  EXPECT_EQ(FileKey("ProcessUsers"), "processUsers");
}

// One row of the decoding table. The loop picks the branch by whether error is empty, so a row
// that expects a failure needs no check.
struct FileCase {
  std::string name;
  std::string yaml;
  std::string error;  // empty: success
  // Called only when decoding succeeded. The default lets failure rows stop after the error text.
  std::function<void(const GlobalConf&)> check = nullptr;
};

// Two kinds of failure appear in the rows. Text that cannot be parsed as YAML gives a single
// message, while values that do not fit their fields are gathered under "unmarshal errors", one
// line for each problem, so that a user sees them together.
TEST(GetAllConfTest, Decoding) {
  // Expected errors leave out the file prefix, which the loop adds. Long values are shortened to
  // at most seven bytes plus "...": a 10-byte date is still shown whole, but twenty-five-ports
  // becomes "twenty-...". The cut never splits a character: each Cyrillic letter takes two bytes,
  // so the seventh byte of "Привет, коллега" would be half of the fourth letter, and only "При"
  // (six bytes) is kept.
  const std::vector<FileCase> cases = {
      {"absent keys are empty, not defaulted", "token: abc\n", "",
       [](const GlobalConf& c) {
         // Comparing the whole struct, not just Token, also catches a decoder that fills in some
         // field the file never mentioned.
         GlobalConf expected;
         expected.Token = "abc";
         EXPECT_EQ(c, expected);
       }},
      {"every key", R"(useVault: true
dryRun: true
configFile: ignored.yaml
dataFile: ./staff.csv
host: https://jira.local/jira
token: "t0k"
processUsers:
  defaultGroups: a,b
  disableAll: true
  createAll: yes
sendEmail:
  sendEmailToNew: true
  emailFile: letter.htm
  imagesFolder: img
  from: hd@example.com
  to: x@example.com
  subject: Привет, %Username%!
  password: 'p: w'
  smtpHost: mx
  smtpPort: 2525
)",
       "",
       [](const GlobalConf& c) {
         EXPECT_TRUE(c.UseVault && c.DryRun);
         EXPECT_EQ(c.ConfigFile, "");  // never taken from the file
         EXPECT_EQ(c.DataFile, "./staff.csv");
         EXPECT_EQ(c.Host, "https://jira.local/jira");
         EXPECT_EQ(c.Token, "t0k");
         EXPECT_EQ(c.ProcessUsers.DefaultGroups, "a,b");
         // createAll is written as a plain yes in the file, so this also covers the YAML 1.1 words
         // for booleans.
         EXPECT_TRUE(c.ProcessUsers.DisableAll && c.ProcessUsers.CreateAll);
         const SendEmail& e = c.SendEmail;
         EXPECT_TRUE(e.SendEmailToNew);
         // Joining the seven text fields with "|" lets one comparison show a value that landed in
         // the wrong field. The password holds a colon and a space, which is why the YAML quotes
         // it: plain, it would be read as a nested mapping.
         EXPECT_EQ(e.EmailFile + "|" + e.ImagesFolder + "|" + e.From + "|" + e.To + "|" +
                       e.Subject + "|" + e.Password + "|" + e.SmtpHost,
                   "letter.htm|img|hd@example.com|x@example.com|Привет, %Username%!|p: w|mx");
         EXPECT_EQ(e.SmtpPort, 2525);
       }},
      // Keys of the settings file alone take their defaults when absent.
      {"settings-file keys", "jiraRetries: 0\nsummaryFile: s.json\nsendEmail:\n  passwordFile: p\n",
       "",
       [](const GlobalConf& c) {
         // A zero written in the file must survive, as opposed to an absent key: jiraRetries stays
         // 0 while jiraMaxWait, which the row leaves out, comes back as 60.
         EXPECT_EQ(c.JiraRetries, 0);
         EXPECT_EQ(c.JiraMaxWait, 60);
         EXPECT_EQ(c.ErrorExitCode, 0);
         EXPECT_EQ(c.SummaryFile, "s.json");
         EXPECT_EQ(c.SendEmail.PasswordFile, "p");
       }},
      {"unknown and differently cased keys are ignored",
       "Token: x\nextra: 1\nsendEmail:\n  port: 1\n", "",
       [](const GlobalConf& c) { EXPECT_EQ(c, GlobalConf{}); }},
      {"empty file", "", "", [](const GlobalConf& c) { EXPECT_EQ(c, GlobalConf{}); }},
      {"null values leave fields empty", "token:\nsendEmail: ~\n", "",
       [](const GlobalConf& c) { EXPECT_EQ(c, GlobalConf{}); }},
      {"numbers in other notations", "sendEmail:\n  smtpPort: 0x1D\n", "",
       [](const GlobalConf& c) { EXPECT_EQ(c.SendEmail.SmtpPort, 29); }},
      {"whole float", "sendEmail:\n  smtpPort: 25.0\n", "",
       [](const GlobalConf& c) { EXPECT_EQ(c.SendEmail.SmtpPort, 25); }},
      {"plain scalars are text for text fields", "token: 123\nhost: true\n", "",
       [](const GlobalConf& c) {
         // The conversion goes one way only. A plain 123 or true is kept as its text in a text
         // field, but the quoted "25" in a later row is refused for an integer field.
         EXPECT_EQ(c.Token, "123");
         EXPECT_EQ(c.Host, "true");
       }},
      {"port not a number", "sendEmail:\n  smtpPort: abc\n",
       "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!str `abc` into int64"},
      {"quoted number is a string", "sendEmail:\n  smtpPort: \"25\"\n",
       "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!str `25` into int64"},
      // As the reference decoder converts a float into an integer.
      {"fractional port is cut", "sendEmail:\n  smtpPort: 25.5\n", "",
       [](const GlobalConf& c) { EXPECT_EQ(c.SendEmail.SmtpPort, 25); }},
      {"a sequence as a key", "[a]: 1\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into string"},
      {"long values are shortened", "sendEmail:\n  smtpPort: twenty-five-ports\n",
       "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!str `twenty-...` into int64"},
      {"every problem, in document order",
       "dryRun: maybe\ntoken: [a, b]\nprocessUsers: 5\nsendEmail:\n  sendEmailToNew: 1\n",
       "yaml: unmarshal errors:\n"
       "  line 1: cannot unmarshal !!str `maybe` into bool\n"
       "  line 2: cannot unmarshal !!seq into string\n"
       "  line 3: cannot unmarshal !!int `5` into config.ProcessUsers\n"
       "  line 5: cannot unmarshal !!int `1` into bool"},
      {"merge keys: a map, a sequence of maps, the mapping's own keys first",
       "a: &s {smtpPort: 2, from: a@b}\nb: &t {smtpPort: 3, to: c@d}\n<<: {host: h}\n"
       "sendEmail:\n  from: own@x\n  <<: [*s, *t]\n",
       "",
       [](const GlobalConf& c) {
         EXPECT_EQ(c.Host, "h");
         // Both merged maps set smtpPort, to 2 in the first and 3 in the second, and the earlier
         // map of the sequence wins.
         EXPECT_EQ(c.SendEmail.SmtpPort, 2);
         // The mapping's own key beats the merged a@b even though it could also be overwritten by
         // a merge that comes after it in the text.
         EXPECT_EQ(c.SendEmail.From, "own@x");
         // Only the second map has this key, so a later map still fills what the earlier ones left
         // out.
         EXPECT_EQ(c.SendEmail.To, "c@d");
       }},
      {"a merge key without a map", "<<:\n",
       "yaml: map merge requires map or sequence of maps as the value"},
      {"YAML 1.1 booleans quoted, tags on text fields",
       "dryRun: \"yes\"\nhost: !!int 25\n"
       "token: !!binary aGk=\n",
       "",
       [](const GlobalConf& c) {
         // A quoted "yes" is a string by YAML's rules, yet a boolean field takes it. The tagged
         // values go to text fields: !!int 25 keeps its text, and the base64 aGk= is decoded to
         // "hi".
         EXPECT_TRUE(c.DryRun);
         EXPECT_EQ(c.Host, "25");
         EXPECT_EQ(c.Token, "hi");
       }},
      {"a tag that does not fit its text", "host: !!null x\n",
       "yaml: cannot decode !!str `x` as a !!null"},
      {"keys with a range, at their ends", "catchUpDays: 60\nerrorExitCode: 255\nreconcile: yes\n",
       "",
       [](const GlobalConf& c) {
         // The ends of a range belong to it: 60 and 255 pass here, while 61 and 256 are refused in
         // the next row.
         EXPECT_EQ(c.CatchUpDays, 60);
         EXPECT_EQ(c.ErrorExitCode, 255);
         EXPECT_TRUE(c.Reconcile);
       }},
      {"keys with a range, outside it", "catchUpDays: 61\nerrorExitCode: 256\n",
       "yaml: unmarshal errors:\n"
       "  line 1: cannot unmarshal !!int `61` into catchUpDays (0 to 60)\n"
       "  line 2: cannot unmarshal !!int `256` into errorExitCode (0 to 255)"},
      {"a negative window", "catchUpDays: -1\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!int `-1` into catchUpDays (0 to 60)"},
      {"not a mapping", "just text\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `just text` into "
       "config.GlobalConf"},
      {"duplicate key", "token: a\nhost: h\ntoken: b\n",
       "yaml: unmarshal errors:\n  line 3: mapping key \"token\" already defined at line 1"},
      {"aliases share their anchor's value",
       "base: &b\n  smtpPort: 2525\nsendEmail: *b\ntoken: &t abc\nhost: *t\n", "",
       [](const GlobalConf& c) {
         // An alias can stand for a whole mapping, as here, or for a scalar, as for Host below.
         // The key that carries the first anchor, base, is itself unknown and ignored, which makes
         // it a handy place to define shared values.
         EXPECT_EQ(c.SendEmail.SmtpPort, 2525);
         EXPECT_EQ(c.Host, "abc");
       }},
      {"only the first document is read", "token: a\n---\ntoken: b\n--- [\n", "",
       [](const GlobalConf& c) { EXPECT_EQ(c.Token, "a"); }},
      {"an explicit string tag keeps a number a string", "sendEmail:\n  smtpPort: !!str 25\n",
       "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!str `25` into int64"},
      // Documents that are not YAML never replace the settings.
      {"syntax error", "token: a\nhost: b: c\n",
       "yaml: line 2: mapping values are not allowed in this context"},
      {"unclosed quote swallowing the next line",
       "host: \"https://jira.example.invalid\ntoken: s3cr3t-token\n",
       "yaml: line 3: found unexpected end of stream"},
      {"end inside a quoted scalar without a line feed", "token: \"abc",
       "yaml: found unexpected end of stream"},
      {"last line without a colon", "sendEmail:\n  smtpHost: mx\n  smtpPort 2525",
       "yaml: line 3: could not find expected ':'"},
      {"invalid UTF-8", "host: \xff\xfe\n", "yaml: invalid leading UTF-8 octet"},
      {"tab indentation", "sendEmail:\n\tsmtpPort: 25\n",
       "yaml: line 2: found character that cannot start any token"},
      {"unclosed flow sequence", "token: [a, b\nhost: x\n",
       "yaml: line 1: did not find expected ',' or ']'"},
      {"undefined alias", "token: *x\n", "yaml: unknown anchor 'x' referenced"},
      // An anchor names its collection from the start; only a walk that
      // comes back through the alias fails.
      {"alias inside its own anchor, into a text field", "processUsers: &p\n  defaultGroups: *p\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!map into string"},
      {"a recursive anchor under a key that is not read", "a: &x [*x]\nhost: h\n", "",
       [](const GlobalConf& c) { EXPECT_EQ(c.Host, "h"); }},
      {"a merge of its own anchor", "sendEmail: &x\n  <<: *x\n",
       "yaml: anchor 'x' value contains itself"},
      {"a key given three times: every repeated pair", "host: a\nhost: b\nhost: c\n",
       "yaml: unmarshal errors:\n"
       "  line 2: mapping key \"host\" already defined at line 1\n"
       "  line 3: mapping key \"host\" already defined at line 1\n"
       "  line 3: mapping key \"host\" already defined at line 2"},
      {"a repeated key inside a value of the wrong type", "token: {a: 1, a: 2}\n",
       "yaml: unmarshal errors:\n  line 1: mapping key \"a\" already defined at line 1"},
      {"two keys naming one field", "host: a\n!!binary aG9zdA==: b\n",
       "yaml: unmarshal errors:\n  line 2: field host already set in type config.GlobalConf"},
      {"unknown tags keep text, which a boolean field takes as a word",
       "dryRun: !!str- no\nuseVault: !local yes\nreconcile: !!binary eWVz\nparallel: ! 25\n", "",
       [](const GlobalConf& c) {
         // The unknown tags !!str- and !local do not stop "no" and "yes" from being read as
         // booleans, and eWVz is base64 for "yes". The lone "!" before 25 leaves it usable as a
         // number.
         EXPECT_FALSE(c.DryRun);
         EXPECT_TRUE(c.UseVault);
         EXPECT_TRUE(c.Reconcile);
         EXPECT_EQ(c.Parallel, 25);
       }},
      {"integers and floats in the reference's forms",
       "parallel: 1_0.5\njiraRetries: -0x10\njiraMaxWait: 0b_101\nsendEmail:\n  smtpPort: .5_0\n",
       "",
       [](const GlobalConf& c) {
         // Underscores are dropped before the number is read and fractions are cut toward zero:
         // 1_0.5 is 10.5 and gives 10, and .5_0 is 0.50 and gives 0. The prefixed forms are -0x10
         // = -16 and 0b_101 = 4 + 1 = 5.
         EXPECT_EQ(c.Parallel, 10);
         EXPECT_EQ(c.JiraRetries, -16);
         EXPECT_EQ(c.JiraMaxWait, 5);
         EXPECT_EQ(c.SendEmail.SmtpPort, 0);
       }},
      // The reference's last tries read the digits after "0b" and "0o"
      // with a sign among them.
      {"a sign after a base prefix", "parallel: 0b-101\njiraRetries: 0o-17\n", "",
       [](const GlobalConf& c) {
         // The sign after the prefix applies to the whole number: 0b-101 is -(4 + 1) = -5, and
         // 0o-17 is -(8 + 7) = -15.
         EXPECT_EQ(c.Parallel, -5);
         EXPECT_EQ(c.JiraRetries, -15);
       }},
      {"a value cut at a character's end", "parallel: Привет, коллега\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `При...` into int64"},
      {"flow collections nested deeper than the reference allows",
       "a: 1\nb: " + std::string(10001, '[') + "\n", "yaml: line 2: exceeded max depth of 10000"},
      {"what a number out of range resolves to",
       "parallel: 9223372036854775808\njiraRetries: 99999999999999999999\njiraMaxWait: 1e400\n",
       "yaml: unmarshal errors:\n"
       "  line 1: cannot unmarshal !!int `9223372...` into int64\n"
       "  line 2: cannot unmarshal !!float `9999999...` into int64\n"
       "  line 3: cannot unmarshal !!str `1e400` into int64"},
      {"timestamps only where a day exists", "parallel: 2001-02-29\njiraRetries: 2000-02-29\n",
       "yaml: unmarshal errors:\n"
       "  line 1: cannot unmarshal !!str `2001-02-29` into int64\n"
       "  line 2: cannot unmarshal !!timestamp `2000-02-29` into int64"},
      {"an explicit float of an unsigned integer", "parallel: !!float 18446744073709551615\n",
       "yaml: cannot decode !!int `18446744073709551615` as a !!float"},
      {"tags on collections and !!seq on a scalar", "host: !x {a: b}\ndryRun: !!seq x\n",
       "yaml: unmarshal errors:\n"
       "  line 1: cannot unmarshal !x `` into string\n"
       "  line 2: cannot unmarshal !!seqx into bool"},
      {"a base64 block scalar", "host: !!binary |\n  aGVs\n  bG8=\n", "",
       [](const GlobalConf& c) { EXPECT_EQ(c.Host, "hello"); }},
      {"a merge key written \"! <<\" merges", "! <<: {host: m}\n", "",
       [](const GlobalConf& c) { EXPECT_EQ(c.Host, "m"); }},
      {"a quoted \"<<\" does not", "'<<': {host: m}\n", "",
       [](const GlobalConf& c) { EXPECT_EQ(c.Host, ""); }},
      {"sequence then mapping", "- a\nb: c\n", "yaml: line 1: did not find expected '-' indicator"},
      {"mapping that loses its indentation", "a:\n  b: 1\n c: 2\n",
       "yaml: line 2: did not find expected key"},
  };
  // Declared before the loop so that it covers all the rows, which write and read the same
  // relative name. That name also appears in the expected messages, so they do not depend on where
  // the temporary folder is.
  ScopedTempCwd cwd;
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("conf.yaml", c.yaml);
    const LoadedConf loaded = GetAllConf("conf.yaml");
    // A failing row does not hide the rows after it.
    if (c.error.empty()) {
      // The text is streamed only when the expectation fails, that is, when there is an error to
      // read, so the dereference never touches an empty value.
      EXPECT_FALSE(loaded.error) << loaded.error->text;
      // A failed decoding has been reported on the line above; running the check as well would
      // only add follow-up failures about fields that were never filled.
      if (c.check && !loaded.error) c.check(loaded.conf);
    } else if (!loaded.error) {
      // Reported by hand, because comparing the text would dereference an error that is not there.
      ADD_FAILURE() << "accepted";
    } else {
      EXPECT_EQ(loaded.error->text, "в файле \"conf.yaml\": " + c.error);
      // A refused file must leave no partial settings behind. In the "syntax error" row, for
      // instance, "token: a" is valid and comes before the bad line, yet Token must not keep it.
      EXPECT_EQ(loaded.conf, GlobalConf{});
    }
  }
}

// Ten copies of ten copies of ... a mapping, merged: a walk of 10^7 steps
// that ends early, as with the reference decoder, instead of running on.
TEST(GetAllConfTest, AliasExpansionEnds) {
  std::string yaml = "a0: &a0 {host: x}\n";
  for (int level = 1; level <= 7; ++level) {
    // Builds lines such as "a1: &a1 {<<: [*a0, *a0, ...]}" with ten aliases to the level below.
    // Seven short lines are enough, since each level multiplies the work by ten.
    yaml += "a" + std::to_string(level) + ": &a" + std::to_string(level) + " {<<: [";
    for (int copy = 0; copy < 10; ++copy) {
      yaml += (copy ? ", *a" : "*a") + std::to_string(level - 1);
    }
    yaml += "]}\n";
  }
  // Merging the top level into the document itself forces the walk. Under the unknown keys alone,
  // the anchors would merely be defined.
  yaml += "<<: *a7\n";
  const LoadedConf loaded = DecodeConf(yaml, "c.yaml");
  // Stops the test here if there is no error, since the next line dereferences it.
  ASSERT_TRUE(loaded.error);
  EXPECT_EQ(loaded.error->text, "в файле \"c.yaml\": yaml: document contains excessive aliasing");
}

// Each anchor merging the one before: a walk as deep as the file is long
// ends with an error instead of running out of stack.
TEST(GetAllConfTest, MergeChainsEndAtTheDepthLimit) {
  std::string yaml = "a0: &a0 {host: x}\n";
  // Every anchor holds a single alias, so the work grows only with the length of the file and it
  // is the depth, 49,999 links against a limit of 1000, that has to end the walk.
  for (int i = 1; i < 50000; ++i) {
    yaml += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " {<<: *a" +
            std::to_string(i - 1) + "}\n";
  }
  // Has to name the last anchor the loop made, so it changes together with the loop's bound.
  yaml += "<<: *a49999\n";
  const LoadedConf loaded = DecodeConf(yaml, "c.yaml");
  ASSERT_TRUE(loaded.error);
  EXPECT_EQ(loaded.error->text,
            "в файле \"c.yaml\": yaml: aliases and merges nest deeper than 1000");
}

// 46 copies of a key are 1,035 repeated pairs: the first 1,000 are listed,
// in the order of the earlier key (the 1,000th is the first pair of line 38).
TEST(GetAllConfTest, ProblemsPastTheLimitAreCounted) {
  std::string yaml;
  // A key on line n pairs with each of the n - 1 earlier ones, which makes 46 * 45 / 2 = 1,035
  // pairs in all.
  for (int i = 0; i < 46; ++i) yaml += "host: h\n";
  const LoadedConf loaded = DecodeConf(yaml, "c.yaml");
  ASSERT_TRUE(loaded.error);
  const std::string& text = loaded.error->text;
  // Each listed problem is preceded by a line feed, and so is the closing "... and 35 more", while
  // the text does not end with one: 1000 + 1.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1000 + 1);
  EXPECT_TRUE(
      text.ends_with("\n  line 39: mapping key \"host\" already defined at line 38\n"
                     "  ... and 35 more"))
      << text.substr(text.size() - 200);
}

// Failures to read the file name the path and the step that failed, without the "в файле" prefix
// that decoding errors carry.
TEST(GetAllConfTest, ReadErrorsAndQuotedPaths) {
  ScopedTempCwd cwd;
  // A folder can be opened but not read, so its message begins with "read" where the missing
  // file's begins with "open".
  std::filesystem::create_directory("dir");
  EXPECT_EQ(GetAllConf("missing.yaml").error->text, "open missing.yaml: no such file or directory");
  EXPECT_EQ(GetAllConf("dir").error->text, "read dir: is a directory");
  // The name holds a real quote and a real tab. In the message both are escaped, so the quoted
  // path stays on one line and its end can be told.
  WriteFile("a\"b\tc.yaml", "dryRun: 7\n");
  EXPECT_EQ(GetAllConf("a\"b\tc.yaml").error->text,
            "в файле \"a\\\"b\\tc.yaml\": yaml: unmarshal errors:\n"
            "  line 1: cannot unmarshal !!int `7` into bool");
}

// The settings file's department table: decoded as the reference fills a
// map, each GUID checked with its line, kept in upper case, and laid over
// the built-in table.
TEST(GetAllConfTest, Departments) {
  // Made of digits only, so upper-casing leaves it as it is and it can serve as both input and
  // expected key. The row on letter case uses a GUID ending in "a" instead.
  const std::string kNew = "11111111-2222-3333-4444-555555555555";
  struct Case {
    std::string name, yaml;
    // Compared only when error is empty; failure rows put {} here.
    TextMapping want;
    std::string error;  // after "в файле \"c.yaml\": "
  };
  const Case cases[] = {
      {"block", "departments:\n  " + kNew + ": new-members\n", {{kNew, "new-members"}}, ""},
      {"flow, lower case kept upper", "departments: {11111111-2222-3333-4444-55555555555a: x}\n",
       {{"11111111-2222-3333-4444-55555555555A", "x"}}, ""},
      {"merged: the mapping's own key stays",
       "base: &b {" + kNew + ": old, 21111111-2222-3333-4444-555555555555: b}\n"
       "departments:\n  <<: *b\n  " + kNew + ": own\n",
       {{kNew, "own"}, {"21111111-2222-3333-4444-555555555555", "b"}}, ""},
      {"null: none", "departments: ~\n", {}, ""},
      {"a GUID of the wrong shape, with its line",
       "host: h\ndepartments:\n  " + kNew + ": ok\n  1FCC80D1-27F3-45C9-8CFB: short\n"
       "  " + kNew + "x: long\n",
       {},
       "departments:\n  строка 4: \"1FCC80D1-27F3-45C9-8CFB\" не идентификатор отдела "
       "(XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX, шестнадцатеричные цифры)\n  строка 5: \"" +
           kNew + "x\" не идентификатор отдела (XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX, "
                  "шестнадцатеричные цифры)"},
      {"not hexadecimal", "departments: {G1111111-2222-3333-4444-555555555555: x}\n", {},
       "departments:\n  строка 1: \"G1111111-2222-3333-4444-555555555555\" не идентификатор "
       "отдела (XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX, шестнадцатеричные цифры)"},
      {"no group, two groups",
       "departments:\n  " + kNew + ":\n  21111111-2222-3333-4444-555555555555: a,b\n", {},
       "departments:\n  строка 2: у отдела " + kNew + " должна быть одна группа Jira, а не "
       "\"\"\n  строка 3: у отдела 21111111-2222-3333-4444-555555555555 должна быть одна "
       "группа Jira, а не \"a,b\""},
      {"a group with blanks at its ends",
       "departments: {" + kNew + ": ' it-members'}\n", {},
       "departments:\n  строка 1: у отдела " + kNew + " должна быть одна группа Jira, а не "
       "\" it-members\""},
      {"not a mapping", "departments: it-members\n", {},
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `it-members` into "
       "map[string]string"},
      {"a key twice", "departments:\n  " + kNew + ": a\n  " + kNew + ": b\n", {},
       "yaml: unmarshal errors:\n  line 3: mapping key \"" + kNew +
           "\" already defined at line 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LoadedConf loaded = DecodeConf(c.yaml, "c.yaml");
    if (c.error.empty()) {
      // Unlike the loop in the Decoding test, this one ends the whole test at the first row with
      // the wrong outcome, so later rows are not run then.
      ASSERT_FALSE(loaded.error) << loaded.error->text;
      EXPECT_EQ(loaded.conf.Departments, c.want);
    } else {
      ASSERT_TRUE(loaded.error);
      EXPECT_EQ(loaded.error->text, "в файле \"c.yaml\": " + c.error);
    }
  }
}

TEST(DepartmentsOfTest, TheFileOverTheBuiltInTable) {
  GlobalConf g;
  // With no departments in the settings, the result is the built-in table unchanged.
  EXPECT_EQ(DepartmentsOf(g), DepartmentsJira);
  // The first GUID is already in the built-in table and the second is not, so one entry replaces
  // and the other adds.
  g.Departments = {{"D18B78BF-2CFB-40C8-BD6A-3BE47A765794", "it-staff"},
                   {"11111111-2222-3333-4444-555555555555", "new-members"}};
  const TextMapping table = DepartmentsOf(g);
  // Grows by one, not two: the replaced department keeps a single entry.
  EXPECT_EQ(table.size(), DepartmentsJira.size() + 1);
  EXPECT_EQ(table.at("D18B78BF-2CFB-40C8-BD6A-3BE47A765794"), "it-staff");
  EXPECT_EQ(table.at("11111111-2222-3333-4444-555555555555"), "new-members");
  // A built-in department that the settings do not mention keeps its group, so the file's table is
  // an overlay and not a replacement.
  EXPECT_EQ(table.at("909EC8C0-D456-444D-A108-DC797AD08633"), "hr-members");
}

}  // namespace
}  // namespace jss::config
