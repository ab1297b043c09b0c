#include "config/config.h"

#include <cctype>
#include <map>
#include <set>
#include <vector>

#include "config/yaml_document.h"
#include "config/yaml_scalar.h"
#include "tools/files/files.h"
#include "tools/text/quote.h"

namespace jss::config {
namespace {

#define JSS_FIELD(expr) [](GlobalConf& c) -> FieldRef { return &c.expr; }

constexpr std::string_view kHostHelp =
    "Путь до целевого сайта Jira, например https://jira.example.com";
constexpr std::string_view kFromHelp =
    "Почтовый ящик, от которого идёт отправка сообщения, например helpdesk@example.com";
static_assert(kHostHelp.ends_with(kDefaultHost) && kFromHelp.ends_with(kDefaultFrom),
              "the help texts of --host and --from end with their defaults");

using enum FieldType;
using enum Section;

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
};

#undef JSS_FIELD

const SectionSpec kSections[] = {
    {"ProcessUsers", kProcessUsers,
     "Обработать по файлу пользователей, которые выходят на работу сегодня и были уволены"},
    {"SendEmail", kSendEmail, "Отправить сообщения новичкам"},
};

// Collects decoding problems the way they are reported: one
// "line N: ..." entry each, in document order.
class Decoder {
 public:
  // `merged`, while a merge key's mappings are decoded: the keys set so far,
  // which a merged mapping does not set again.
  void DecodeSection(const yaml::Node& node, Section section, GlobalConf& conf,
                     std::set<std::string>* merged = nullptr) {
    if (IsNull(node)) return;
    if (node.kind != yaml::Node::Kind::kMapping) {
      Problem(node, DescribeValue(node) + " into " + TypeName(section));
      return;
    }
    if (HasDuplicateKeys(node)) return;
    const yaml::Node* merge = nullptr;
    for (const auto& [key_node, value] : node.pairs) {
      // The record's keys are texts: a mapping or sequence as a key is a
      // value of the wrong type.
      if (key_node->kind != yaml::Node::Kind::kScalar) {
        Problem(*key_node, DescribeValue(*key_node) + " into string");
        continue;
      }
      if (IsMergeKey(*key_node)) {
        merge = value;
        continue;
      }
      const std::string& key = key_node->value;
      if (merged && !merged->insert(key).second) continue;
      if (section == kTop) {
        if (const SectionSpec* nested = FindSection(key)) {
          DecodeSection(*value, nested->section, conf);
          continue;
        }
      }
      if (const FieldSpec* field = FindField(section, key)) DecodeField(*field, *value, conf);
    }
    if (merge) Merge(node, *merge, section, conf, merged);
  }

  const std::vector<std::string>& problems() const { return problems_; }
  // A failure that ends the decoding at once; empty when there is none.
  const std::string& fatal() const { return fatal_; }

 private:
  // "<<" as a plain key (or tagged !!merge): YAML's merge key, whose value
  // (a mapping, or a sequence of mappings) gives the keys that the mapping
  // itself does not; the first mapping of a sequence wins.
  static bool IsMergeKey(const yaml::Node& key) {
    return key.value == "<<" && (key.plain || ShortTag(key) == "!!merge");
  }

  void Merge(const yaml::Node& parent, const yaml::Node& merge, Section section, GlobalConf& conf,
             std::set<std::string>* merged) {
    std::set<std::string> own;
    if (!merged) {
      for (const auto& [key, value] : parent.pairs) {
        if (key->kind == yaml::Node::Kind::kScalar) own.insert(key->value);
      }
      merged = &own;
    }
    auto want_map = [&] {
      if (fatal_.empty()) fatal_ = "map merge requires map or sequence of maps as the value";
    };
    if (merge.kind == yaml::Node::Kind::kMapping) {
      DecodeSection(merge, section, conf, merged);
    } else if (merge.kind == yaml::Node::Kind::kSequence) {
      for (const yaml::Node* item : merge.items) {
        if (item->kind != yaml::Node::Kind::kMapping) return want_map();
        DecodeSection(*item, section, conf, merged);
      }
    } else {
      want_map();
    }
  }

  static std::string TypeName(Section section) {
    switch (section) {
      case kTop:
        return "config.GlobalConf";
      case kProcessUsers:
        return "config.ProcessUsers";
      case kSendEmail:
        return "config.SendEmail";
    }
    return "";
  }

  static const SectionSpec* FindSection(const std::string& key) {
    for (const SectionSpec& s : kSections) {
      if (FileKey(s.name) == key) return &s;
    }
    return nullptr;
  }

  static const FieldSpec* FindField(Section section, const std::string& key) {
    for (const FieldSpec& f : kFields) {
      if (f.section == section && f.in_file && FileKey(f.name) == key) return &f;
    }
    return nullptr;
  }

  void Problem(const yaml::Node& node, const std::string& what) {
    problems_.push_back("line " + std::to_string(node.line) + ": cannot unmarshal " + what);
  }

  // A key given twice is an error, not a silent choice between the two.
  bool HasDuplicateKeys(const yaml::Node& node) {
    std::map<std::string, int> first_line;
    bool duplicate = false;
    for (const auto& [key, value] : node.pairs) {
      if (key->kind != yaml::Node::Kind::kScalar) continue;
      auto [it, inserted] = first_line.emplace(key->value, key->line);
      if (!inserted) {
        problems_.push_back("line " + std::to_string(key->line) + ": mapping key " +
                            tools::text::Quote(key->value) + " already defined at line " +
                            std::to_string(it->second));
        duplicate = true;
      }
    }
    return duplicate;
  }

  void DecodeField(const FieldSpec& field, const yaml::Node& value, GlobalConf& conf) {
    if (auto conflict = ExplicitTagConflict(value)) {
      if (fatal_.empty()) fatal_ = *conflict;
      return;
    }
    if (IsNull(value)) return;
    FieldRef ref = field.field(conf);
    if (auto* b = std::get_if<bool*>(&ref)) {
      if (auto decoded = DecodeBool(value)) {
        **b = *decoded;
      } else {
        Problem(value, DescribeValue(value) + " into bool");
      }
    } else if (auto* i = std::get_if<int64_t*>(&ref)) {
      if (auto decoded = DecodeInt64(value);
          decoded && *decoded >= field.min && *decoded <= field.max) {
        **i = *decoded;
      } else if (decoded) {
        Problem(value, DescribeValue(value) + " into " + FileKey(field.name) + " (" +
                           std::to_string(field.min) + " to " + std::to_string(field.max) + ")");
      } else {
        Problem(value, DescribeValue(value) + " into int64");
      }
    } else if (auto* s = std::get_if<std::string*>(&ref)) {
      if (auto decoded = DecodeText(value)) {
        **s = *decoded;
      } else {
        Problem(value, DescribeValue(value) + " into string");
      }
    }
  }

  std::vector<std::string> problems_;
  std::string fatal_;
};

}  // namespace

std::span<const FieldSpec> Fields() {
  return kFields;
}

std::span<const SectionSpec> Sections() {
  return kSections;
}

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
    if (words.empty() || k != last) {
      words.emplace_back(1, c);
    } else {
      words.back() += c;
    }
    last = k;
  }
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    if (kind_of(words[i][0]) == kUpper && kind_of(words[i + 1][0]) == kLower) {
      words[i + 1].insert(words[i + 1].begin(), words[i].back());
      words[i].pop_back();
    }
  }
  std::string out;
  for (const std::string& w : words) {
    if (w.empty()) continue;
    if (!out.empty()) out += '-';
    for (char c : w) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

std::string FileKey(std::string_view name) {
  std::string key(name);
  if (!key.empty()) key[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
  return key;
}

LoadedConf GetAllConf(const std::string& path) {
  tools::files::FileContents file = tools::files::ReadWholeFile(path);
  if (file.error) return {GlobalConf{}, file.error};
  return DecodeConf(file.data, path);
}

LoadedConf DecodeConf(std::string_view text, const std::string& path) {
  auto fail = [&](const std::string& yaml_message) {
    return LoadedConf{GlobalConf{}, tools::system::Error{"в файле " + tools::text::Quote(path) +
                                                         ": " + yaml_message}};
  };
  auto read = yaml::ReadFirstDocument(text);
  if (auto* syntax = std::get_if<std::string>(&read)) return fail(*syntax);
  const yaml::Document& document = std::get<yaml::Document>(read);

  GlobalConf conf;
  Decoder decoder;
  if (document.root) decoder.DecodeSection(*document.root, kTop, conf);
  if (!decoder.fatal().empty()) return fail("yaml: " + decoder.fatal());
  if (!decoder.problems().empty()) {
    std::string message = "yaml: unmarshal errors:";
    for (const std::string& p : decoder.problems()) message += "\n  " + p;
    return fail(message);
  }
  return {conf, std::nullopt};
}

}  // namespace jss::config
