// The settings record and its declaration table.
//
// Every field is declared once in Fields(): its name, type, short option
// letter, default and help text. The command line derives its option names
// from the field names ("SendEmailToNew" -> --send-email-to-new) and the
// settings file its keys ("sendEmailToNew"), so the two can never drift
// apart from the record.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "tools/system/sys_error.h"

namespace jss::config {

struct ProcessUsers {
  std::string DefaultGroups;
  bool DisableAll = false;
  bool CreateAll = false;

  bool operator==(const ProcessUsers&) const = default;
};

struct SendEmail {
  bool SendEmailToNew = false;
  std::string EmailFile;
  std::string ImagesFolder;
  std::string From;
  std::string To;
  std::string Subject;
  std::string Password;
  std::string SmtpHost;
  int64_t SmtpPort = 0;
  // Settings-file only: the mail password read from this file when
  // Password is empty.
  std::string PasswordFile;
  // Settings-file only: the login for the mail server when it is not the
  // whole From text (a From with a display name is no login).
  std::string Username;

  bool operator==(const SendEmail&) const = default;
};

struct GlobalConf {
  bool UseVault = false;
  bool DryRun = false;
  std::string ConfigFile;
  std::string DataFile;
  std::string Host;
  std::string Token;
  config::ProcessUsers ProcessUsers;
  config::SendEmail SendEmail;

  // Settings-file only, each with the default it takes when the file lacks
  // its key (so that older settings files keep working).
  // Retries of a request that Jira answered 429 or 503 with Retry-After; 0
  // switches retrying off.
  int64_t JiraRetries = 3;
  // The longest wait asked by Retry-After that is honoured, in seconds.
  int64_t JiraMaxWait = 60;
  // The exit status of a run that ends with a non-empty error list.
  int64_t ErrorExitCode = 0;
  // Where to write the run's summary as JSON; none when empty.
  std::string SummaryFile;
  // The Jira token read from this file when Token is empty.
  std::string TokenFile;
  // Employees handled at once; 1 is the one-after-another run.
  int64_t Parallel = 1;
  // Every step first reads the account and does only what is left.
  bool Reconcile = false;
  // Past days whose newcomers and dismissals are still handled (0 to 60);
  // above 0, Reconcile is on whatever it says.
  int64_t CatchUpDays = 0;
  // Where the node exporter's textfile collector finds the last run's
  // figures; none when empty.
  std::string MetricsFile;
  // Addresses (separated by ",") that get a report of a run with errors or
  // a fatal end, through the SendEmail server; none when empty.
  std::string ReportTo;
  // The report after every run, errors or not.
  bool ReportAlways = false;
  // With Reconcile: a person at work leaves the department table's groups
  // other than the department's own (a move takes the old access away).
  bool MoveDepartments = false;
  // With Reconcile: a rehired person's switched-off account is switched on
  // again, instead of being reported.
  bool ReactivateRehired = false;
  // With Reconcile: days a welcome letter stays owed (the mail server down,
  // the letter file missing) before it is given up with an error.
  int64_t LetterDays = 14;
  // With Reconcile, guards against a run that would change too much: more
  // switch-offs and group removals than this make none of them (0: no
  // limit); a staff file with fewer people at work than this share of the
  // last run's, or older than this many hours (0: any age), changes nothing.
  // A run on the date AllowMassChangesOn (YYYY-MM-DD) passes them all.
  int64_t MaxSwitchOffs = 50;
  std::string MinStaffShare = "0.8";
  int64_t StaffFileMaxAgeHours = 0;
  std::string AllowMassChangesOn;
  // With Reconcile: an account's display name follows the staff file's
  // ("Фамилия Имя") when it differs, the name alone being sent.
  bool UpdateNames = false;
  // Department GUID (upper case) to Jira group, over the built-in table:
  // an administrator adds a department without a new build.
  std::map<std::string, std::string, std::less<>> Departments;  // a TextMapping

  bool operator==(const GlobalConf&) const = default;
};
// Deployment defaults: the organisation's Jira server, help-desk mailbox and
// mail server.
inline constexpr std::string_view kDefaultHost = "https://jira.example.com";
inline constexpr std::string_view kDefaultFrom = "helpdesk@example.com";
inline constexpr std::string_view kDefaultSmtpHost = "mail.example.com";

// Where a field lives: at the top of the record, or in one of the nested
// records, which are also the program's two commands.
enum class Section { kTop, kProcessUsers, kSendEmail };

// kMapping: texts by text, a settings-file key only.
enum class FieldType { kBool, kText, kInt64, kMapping };

using TextMapping = std::map<std::string, std::string, std::less<>>;
using FieldRef = std::variant<bool*, std::string*, int64_t*, TextMapping*>;

struct FieldSpec {
  std::string_view name;  // the field name, e.g. "SendEmailToNew"
  FieldType type;
  Section section;
  char short_name;                                // '\0' when there is none
  std::optional<std::string_view> default_value;  // as typed on a command line
  std::string_view help;
  bool in_file;  // false: never read from a settings file
  FieldRef (*field)(GlobalConf&);
  // false: a settings-file key only, with no option and no help row.
  bool on_command_line = true;
  // The values an integer field takes; a settings file with another one
  // fails to load, as with a value of the wrong type.
  int64_t min = INT64_MIN;
  int64_t max = INT64_MAX;
};

struct SectionSpec {
  std::string_view name;  // "ProcessUsers" or "SendEmail"
  Section section;
  std::string_view help;
};

// All fields, in declaration order: the top-level ones, then those of
// ProcessUsers, then those of SendEmail.
std::span<const FieldSpec> Fields();

// The two nested records, in declaration order.
std::span<const SectionSpec> Sections();

// The field name split at case changes and at changes to and from digits,
// joined with "-" and lowered: "SmtpPort" -> "smtp-port".
std::string OptionName(std::string_view field_name);

// The field name with a lower-case first letter: "SmtpPort" -> "smtpPort".
std::string FileKey(std::string_view field_name);

// Reads the settings file at `path` into a fresh record in which every key
// the file lacks stays empty (not defaulted). On failure the record is empty
// and the error is the read error ("open <path>: <cause>") or
// "в файле <quoted path>: yaml: ...".
struct LoadedConf {
  GlobalConf conf;
  std::optional<tools::system::Error> error;
};
LoadedConf GetAllConf(const std::string& path);

// The decoding step of GetAllConf: `text` is the file's content, `path` only
// names it in the error.
LoadedConf DecodeConf(std::string_view text, const std::string& path);

}  // namespace jss::config
