/*
 * Declares the settings table once and turns a settings file into a checked record. GetAllConf
 * reads the file and hands its text to DecodeConf, which parses the YAML, lets DecodeSettings
 * write each known key into a GlobalConf through the pointers the table rows give, then checks the
 * departments. The first stage that fails ends the load with an error and a fresh record, so a
 * caller has to test the error before using the conf. OptionName and FileKey derive both spellings
 * of a setting from its row's name, so renaming a row changes them together.
 */
#include "config/config.h"

#include <cctype>
#include <vector>

#include "config/settings_decoder.h"
#include "config/yaml_document.h"
#include "tools/files/files.h"
#include "tools/text/quote.h"

namespace jss::config {
namespace {

// Without a capture the lambda converts to the plain function pointer that FieldSpec::field holds.
// What it returns points into the record passed in and is good only while that record lives; expr
// may be a path such as SendEmail.SmtpPort.
#define JSS_FIELD(expr) [](GlobalConf& c) -> FieldRef { return &c.expr; }

constexpr std::string_view kHostHelp =
    "Путь до целевого сайта Jira, например https://jira.example.com";
constexpr std::string_view kFromHelp =
    "Почтовый ящик, от которого идёт отправка сообщения, например helpdesk@example.com";
// Stops the build when a default host or mailbox changes but the example ending its help text does
// not.
static_assert(kHostHelp.ends_with(kDefaultHost) && kFromHelp.ends_with(kDefaultFrom),
              "the help texts of --host and --from end with their defaults");

using enum FieldType;
using enum Section;

// A row that ends early takes on_command_line = true and the full int64 range. The settings
// decoder does not apply the default column: a key the file lacks keeps GlobalConf's initializer,
// so JiraRetries stays 3 though its row says nullopt. The decoder picks the conversion by the
// pointer's type, so the type column has to agree with the member. ConfigFile has in_file false,
// so a configFile key is ignored like an unknown one.
const FieldSpec kFields[] = {
    {"UseVault", kBool, kTop, 0, "false", "Использовать Vault для получения секретной информации",
     true, JSS_FIELD(UseVault)},
    {"DryRun", kBool, kTop, 0, "false",
     "Только обрабатывать информацию, но не отправлять её на целевой сайт", true,
     JSS_FIELD(DryRun)},
    {"ConfigFile", kText, kTop, 'c', "",
     "Относительный или абсолютный путь до yaml файла конфигурации, например "
     "./config/config.yaml",
     false, JSS_FIELD(ConfigFile)},
    {"DataFile", kText, kTop, 'f', "./data/users_morvelinka.csv",
     "Относительный или абсолютный путь до файла со списком сотрудников, например "
     "./data/users_morvelinka.csv",
     true, JSS_FIELD(DataFile)},
    {"Host", kText, kTop, 'j', kDefaultHost, kHostHelp, true, JSS_FIELD(Host)},
    {"Token", kText, kTop, 't', std::nullopt,
     "Токен, под которым будет выполнено подключение к Jira", true, JSS_FIELD(Token)},
    {"DefaultGroups", kText, kProcessUsers, 0, "confluence-users",
     "Стандартные группы, которые назначаются созданным пользователям. Разделитель - запятая", true,
     JSS_FIELD(ProcessUsers.DefaultGroups)},
    {"DisableAll", kBool, kProcessUsers, 0, "false",
     "Отключать всех пользователей, а не только уволенных сегодня", true,
     JSS_FIELD(ProcessUsers.DisableAll)},
    {"CreateAll", kBool, kProcessUsers, 0, "false",
     "Создавать всех пользователей, а не только принятых на работу сегодня", true,
     JSS_FIELD(ProcessUsers.CreateAll)},
    {"SendEmailToNew", kBool, kSendEmail, 0, "false", "Отправлять почту новым сотруднникам", true,
     JSS_FIELD(SendEmail.SendEmailToNew)},
    {"EmailFile", kText, kSendEmail, 'e', "./data/email/draft.htm",
     "Относительный или абсолютный путь до файла с телом письма-приветствия, например "
     "./data/email/draft.htm",
     true, JSS_FIELD(SendEmail.EmailFile)},
    {"ImagesFolder", kText, kSendEmail, 'i', "./data/email/images",
     "Относительный или абсолютный путь до папки с картинками, например ./data/email/images", true,
     JSS_FIELD(SendEmail.ImagesFolder)},
    {"From", kText, kSendEmail, 0, kDefaultFrom, kFromHelp, true, JSS_FIELD(SendEmail.From)},
    {"To", kText, kSendEmail, 0, std::nullopt, "Получатель сообщения", true,
     JSS_FIELD(SendEmail.To)},
    {"Subject", kText, kSendEmail, 0, "Привет, коллега!", "Тема сообщения", true,
     JSS_FIELD(SendEmail.Subject)},
    {"Password", kText, kSendEmail, 0, std::nullopt, "Пароль от почтового ящика, указанного в From",
     true, JSS_FIELD(SendEmail.Password)},
    {"SmtpHost", kText, kSendEmail, 0, kDefaultSmtpHost, "Почтовый сервер, отправляющий сообщения",
     true, JSS_FIELD(SendEmail.SmtpHost)},
    {"SmtpPort", kInt64, kSendEmail, 0, "25", "Порт почтового сервера, отправляющий сообщения",
     true, JSS_FIELD(SendEmail.SmtpPort)},
    // Settings-file keys only: the command line and its help stay as they
    // are.
    {"PasswordFile", kText, kSendEmail, 0, std::nullopt, "", true,
     JSS_FIELD(SendEmail.PasswordFile), false},
    {"Username", kText, kSendEmail, 0, std::nullopt, "", true, JSS_FIELD(SendEmail.Username),
     false},
    {"JiraRetries", kInt64, kTop, 0, std::nullopt, "", true, JSS_FIELD(JiraRetries), false},
    {"JiraMaxWait", kInt64, kTop, 0, std::nullopt, "", true, JSS_FIELD(JiraMaxWait), false},
    // An exit status is one byte: 256 would read as 0, a run without errors.
    {"ErrorExitCode", kInt64, kTop, 0, std::nullopt, "", true, JSS_FIELD(ErrorExitCode), false, 0,
     255},
    {"SummaryFile", kText, kTop, 0, std::nullopt, "", true, JSS_FIELD(SummaryFile), false},
    {"TokenFile", kText, kTop, 0, std::nullopt, "", true, JSS_FIELD(TokenFile), false},
    {"Parallel", kInt64, kTop, 0, std::nullopt, "", true, JSS_FIELD(Parallel), false},
    {"Reconcile", kBool, kTop, 0, std::nullopt, "", true, JSS_FIELD(Reconcile), false},
    {"CatchUpDays", kInt64, kTop, 0, std::nullopt, "", true, JSS_FIELD(CatchUpDays), false, 0, 60},
    {"MetricsFile", kText, kTop, 0, std::nullopt, "", true, JSS_FIELD(MetricsFile), false},
    {"ReportTo", kText, kTop, 0, std::nullopt, "", true, JSS_FIELD(ReportTo), false},
    {"ReportAlways", kBool, kTop, 0, std::nullopt, "", true, JSS_FIELD(ReportAlways), false},
    {"MoveDepartments", kBool, kTop, 0, std::nullopt, "", true, JSS_FIELD(MoveDepartments), false},
    {"ReactivateRehired", kBool, kTop, 0, std::nullopt, "", true, JSS_FIELD(ReactivateRehired),
     false},
    {"LetterDays", kInt64, kTop, 0, std::nullopt, "", true, JSS_FIELD(LetterDays), false, 0, 3650},
    {"MaxSwitchOffs", kInt64, kTop, 0, std::nullopt, "", true, JSS_FIELD(MaxSwitchOffs), false, 0,
     1000000000},
    {"MinStaffShare", kText, kTop, 0, std::nullopt, "", true, JSS_FIELD(MinStaffShare), false},
    {"StaffFileMaxAgeHours", kInt64, kTop, 0, std::nullopt, "", true,
     JSS_FIELD(StaffFileMaxAgeHours), false, 0, 1000000},
    {"AllowMassChangesOn", kText, kTop, 0, std::nullopt, "", true, JSS_FIELD(AllowMassChangesOn),
     false},
    {"UpdateNames", kBool, kTop, 0, std::nullopt, "", true, JSS_FIELD(UpdateNames), false},
    {"Departments", kMapping, kTop, 0, std::nullopt, "", true, JSS_FIELD(Departments), false},
};

#undef JSS_FIELD

// The decoder looks a top-level key up here, by FileKey(name), before it tries the fields. The
// Section value must be the one the matching rows of kFields carry, or the keys of the nested
// record would find no field.
const SectionSpec kSections[] = {
    {"ProcessUsers", kProcessUsers,
     "Обработать по файлу пользователей, которые выходят на работу сегодня и были уволены"},
    {"SendEmail", kSendEmail, "Отправить сообщения новичкам"},
};

}  // namespace

std::span<const FieldSpec> Fields() {
  return kFields;
}

std::span<const SectionSpec> Sections() {
  return kSections;
}

// SendEmail is first cut into S, end, E, mail; then each capital moves on to the lower-case run
// after it, giving Send and Email with two emptied words; joining gives send-email. An empty name
// gives an empty text.
std::string OptionName(std::string_view name) {
  // Split into runs of one character class; an upper-case run followed by
  // lower case gives its last letter to the next word ("HTTPServer" ->
  // "HTTP", "Server").
  enum Kind { kLower, kUpper, kDigit, kOther };
  auto kind_of = [](char c) {
    if (std::islower(static_cast<unsigned char>(c))) return kLower;
    if (std::isupper(static_cast<unsigned char>(c))) return kUpper;
    if (std::isdigit(static_cast<unsigned char>(c))) return kDigit;
    return kOther;
  };
  std::vector<std::string> words;
  Kind last = kOther;
  for (char c : name) {
    Kind k = kind_of(c);
    // The empty test is needed because last starts as kOther: a name beginning with such a
    // character would otherwise reach back() on an empty vector.
    if (words.empty() || k != last) {
      words.emplace_back(1, c);
    } else {
      words.back() += c;
    }
    last = k;
  }
  // Written as i + 1 < size() because size() - 1 would wrap round for an empty name. Reading [0]
  // stays in bounds: a word can lose its only letter just on its own turn, when the loop is about
  // to leave it.
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    if (kind_of(words[i][0]) == kUpper && kind_of(words[i + 1][0]) == kLower) {
      words[i + 1].insert(words[i + 1].begin(), words[i].back());
      words[i].pop_back();
    }
  }
  std::string out;
  for (const std::string& w : words) {
    // A lone capital such as the E of Email has left an empty word behind; without this skip the
    // result would be send--email.
    if (w.empty()) continue;
    if (!out.empty()) out += '-';
    for (char c : w) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// Lowers the first letter alone, so HTTPPort would become hTTPPort. The decoder compares the
// result exactly, which makes the file's keys case-sensitive.
std::string FileKey(std::string_view name) {
  std::string key(name);
  if (!key.empty()) key[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
  return key;
}

LoadedConf GetAllConf(const std::string& path) {
  tools::files::FileContents file = tools::files::ReadWholeFile(path);
  // Tested before decoding, so that what a failed read left behind cannot pass for settings. The
  // record beside the error holds GlobalConf's initial values.
  if (file.error) return {GlobalConf{}, file.error};
  return DecodeConf(file.data, path);
}

namespace {

bool IsGuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    // Groups of 8, 4, 4, 4 and 12 digits put the dashes at 8, 13, 18 and 23, and 32 digits with 4
    // dashes make the 36 above. The comparison below refuses both a missing dash and one out of
    // place.
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash != (text[i] == '-')) return false;
    if (!dash && !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// The settings file's departments, checked: every key a GUID (kept in
// upper case, as the personnel system writes it), every group one name. A
// table that could not be used as written refuses the file, each wrong
// entry with its line.
std::optional<std::string> CheckDepartments(TextMapping& departments,
                                            const std::map<std::string, int>& lines) {
  std::multimap<int, std::string> wrong;  // by line; a flow mapping has several on one
  // Filled apart from departments, which is replaced only once every entry has passed.
  TextMapping checked;
  for (const auto& [guid, group] : departments) {
    const auto at = lines.find(guid);
    const int line = at == lines.end() ? 0 : at->second;
    const std::string where = "строка " + std::to_string(line) + ": ";
    if (!IsGuid(guid)) {
      wrong.emplace(line, where + tools::text::Quote(guid) +
                               " не идентификатор отдела (XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX, "
                               "шестнадцатеричные цифры)");
    } else if (group.empty() || group.find(',') != std::string::npos ||
               std::isspace(static_cast<unsigned char>(group.front())) ||
               std::isspace(static_cast<unsigned char>(group.back()))) {
      wrong.emplace(line, where + "у отдела " + guid + " должна быть одна группа Jira, а не " +
                               tools::text::Quote(group));
    } else {
      // Built-in GUIDs are upper case and DepartmentsOf matches exact text, so a key left in lower
      // case would add a second entry instead of replacing the built-in group.
      std::string upper = guid;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      checked[upper] = group;
    }
  }
  if (wrong.empty()) {
    departments = std::move(checked);
    return std::nullopt;
  }
  std::string message = "departments:";
  // The multimap yields the entries by rising line, and those sharing a line in the order they
  // were found.
  for (const auto& [line, text] : wrong) message += "\n  " + text;
  return message;
}

}  // namespace

LoadedConf DecodeConf(std::string_view text, const std::string& path) {
  // Starts from a new GlobalConf, so values already decoded from a refused file do not reach the
  // caller.
  auto fail = [&](const std::string& yaml_message) {
    return LoadedConf{GlobalConf{}, tools::system::Error{"в файле " + tools::text::Quote(path) +
                                                         ": " + yaml_message}};
  };
  auto read = yaml::ReadFirstDocument(text);
  if (auto* syntax = std::get_if<std::string>(&read)) return fail(*syntax);
  // Refers into read, which therefore has to stay alive until decoding is done.
  const yaml::Document& document = std::get<yaml::Document>(read);

  GlobalConf conf;
  // Writes straight into conf and leaves members without a key untouched; a document with no root
  // thus loads as the initial values, without an error.
  const DecodedSettings decoded = DecodeSettings(document, conf);
  // A fatal error stops the walk, so it is reported alone, ahead of a problem list that may be
  // incomplete.
  if (!decoded.fatal.empty()) return fail("yaml: " + decoded.fatal);
  if (!decoded.problems.empty()) {
    std::string message = "yaml: unmarshal errors:";
    for (const std::string& p : decoded.problems) message += "\n  " + p;
    // Problems past the decoder's limit are only counted: with a limit of 10, 13 problems would
    // print ten lines and "... and 3 more".
    if (decoded.problems_left_out > 0) {
      message += "\n  ... and " + std::to_string(decoded.problems_left_out) + " more";
    }
    return fail(message);
  }
  // Runs last because it needs a fully decoded table; mapping_lines supplies the line of each key
  // for the messages.
  if (auto wrong = CheckDepartments(conf.Departments, decoded.mapping_lines)) return fail(*wrong);
  return {conf, std::nullopt};
}

}  // namespace jss::config
