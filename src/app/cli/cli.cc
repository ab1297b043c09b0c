/*
 * Turns the argument list into a CommandLine and a filled settings record, driven by the table
 * behind config::Fields() instead of a hand-written option list. Parser::Run resets the record to
 * its defaults, then walks the words once and sends each to Word, LongOption or ShortOptions. Both
 * option paths meet in Set, which checks the value before Assign stores it. These methods share a
 * cursor, the list of options on offer and the first error. That list grows when Word accepts a
 * command, so a command's options are unknown before its word.
 */
#include "app/cli/cli.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <optional>

#include "app/cli/suggest.h"
#include "tools/text/quote.h"
#include "tools/text/utf8.h"

namespace jss::app {

config::GlobalConf CLI;

namespace {

using config::FieldSpec;
using config::FieldType;
using config::Section;

// One option as offered on the command line. The help option is not a field
// of the record, so it is described here.
struct Option {
  std::string long_name;
  char short_name = 0;
  FieldType type = FieldType::kBool;
  const FieldSpec* field = nullptr;  // nullptr for --help
};

std::vector<Option> OptionsOf(Section section) {
  std::vector<Option> options;
  if (section == Section::kTop) options.push_back({"help", 'h', FieldType::kBool, nullptr});
  // A field kept off the command line is skipped here but still receives its default, because
  // ApplyDefaults walks the same table without this filter.
  for (const FieldSpec& f : config::Fields()) {
    if (f.section == section && f.on_command_line)
      options.push_back({config::OptionName(f.name), f.short_name, f.type, &f});
  }
  return options;
}

// A decimal 64-bit integer with an optional sign, nothing else.
std::optional<int64_t> ParseDecimal(const std::string& s) {
  size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  // Catches both the empty string (i and size are 0) and a lone sign (both are 1), which the digit
  // loop below would let through.
  if (i == s.size()) return std::nullopt;
  // strtoll would also accept leading blanks, so the characters are checked before it runs.
  for (size_t j = i; j < s.size(); ++j) {
    if (s[j] < '0' || s[j] > '9') return std::nullopt;
  }
  // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
  // reject a good number. 9223372036854775808, one above the maximum, is refused this way.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(s.c_str(), &end, 10);
  if (errno == ERANGE || *end != '\0') return std::nullopt;
  return value;
}

// Expects lower case: callers run ToLower first, and "TRUE" passed directly would give nullopt.
std::optional<bool> ParseBool(const std::string& lowered) {
  if (lowered == "true" || lowered == "1" || lowered == "yes") return true;
  if (lowered == "false" || lowered == "0" || lowered == "no") return false;
  return std::nullopt;
}

// A word that may serve as an option's separate value: not an option itself,
// except a lone "-" or a negative number.
bool IsValueWord(const std::string& word) {
  // "-" passes by its length, "-5" because it parses as a number, while "-x" is refused. A
  // negative number outside 64 bits does not parse and so counts as a flag.
  if (word.size() < 2 || word[0] != '-') return true;
  return ParseDecimal(word).has_value();
}

std::string TypeWord(FieldType type) {
  return type == FieldType::kInt64 ? "int" : "string";
}

class Parser {
 public:
  Parser(const std::vector<std::string>& args, config::GlobalConf& conf)
      : args_(args), conf_(conf) {}

  CommandLine Run() {
    ApplyDefaults();
    offered_ = OptionsOf(Section::kTop);
    bool words_only = false;
    // The cursor is a member, not a local, because Set moves it past a value taken from the
    // following word. The first error ends the walk.
    for (pos_ = 0; pos_ < args_.size() && !error_; ++pos_) {
      const std::string& arg = args_[pos_];
      if (words_only) {
        Word(arg);
      } else if (arg == "--") {
        // The "--" word itself is dropped. Everything after it goes to Word, even when it starts
        // with a dash.
        words_only = true;
      } else if (arg.starts_with("--")) {
        LongOption(arg);
      } else if (arg.size() > 1 && arg[0] == '-') {
        ShortOptions(arg);
      } else {
        Word(arg);
      }
    }
    CommandLine result;
    result.command = command_;
    // The order decides the outcome: an error beats help, and help beats the missing command, so
    // "--help" alone succeeds while "--help" followed by a wrong word is an error.
    if (error_) {
      result.outcome = CommandLine::Outcome::kError;
      result.message = *error_;
    } else if (help_) {
      result.outcome = CommandLine::Outcome::kHelp;
    } else if (command_.empty()) {
      result.outcome = CommandLine::Outcome::kError;
      std::string names;
      for (const config::SectionSpec& s : config::Sections()) {
        names += (names.empty() ? "" : ",  ") + tools::text::Quote(CommandName(s));
      }
      result.message = "expected one of " + names;
    } else {
      result.outcome = CommandLine::Outcome::kRun;
    }
    return result;
  }

 private:
  void ApplyDefaults() {
    // Whatever the caller's record held is discarded first; a field without a table default keeps
    // the value it has in a fresh GlobalConf.
    conf_ = config::GlobalConf{};
    for (const FieldSpec& f : config::Fields()) {
      if (f.default_value) Assign(f, std::string(*f.default_value));
    }
  }

  // Stores a value already checked against the field's type.
  void Assign(const FieldSpec& f, const std::string& value) {
    // The variant holds a pointer into conf_. Each get_if below yields null unless its type is the
    // one held, so at most one of the three stores happens.
    config::FieldRef ref = f.field(conf_);
    if (auto* b = std::get_if<bool*>(&ref))
      **b = ParseBool(tools::text::ToLower(value)).value_or(false);
    if (auto* i = std::get_if<int64_t*>(&ref)) **i = ParseDecimal(value).value_or(0);
    if (auto* s = std::get_if<std::string*>(&ref)) **s = value;
  }

  void Fail(std::string message) {
    if (!error_) error_ = std::move(message);
  }

  // The returned pointer points into offered_ and is good only until Word appends a command's
  // options, which may move the elements.
  const Option* FindLong(std::string_view name) const {
    for (const Option& o : offered_) {
      if (o.long_name == name) return &o;
    }
    return nullptr;
  }

  const Option* FindShort(char c) const {
    for (const Option& o : offered_) {
      // Zero marks an option without a short form; without this test a NUL character in an
      // argument would match such an option.
      if (o.short_name != 0 && o.short_name == c) return &o;
    }
    return nullptr;
  }

  // Suggestions come from the options on offer at this point, so a command's option typed before
  // its command is not proposed.
  void UnknownFlag(const std::string& typed) {
    std::vector<std::string> candidates;
    for (const Option& o : offered_) {
      candidates.push_back("--" + o.long_name);
      if (o.short_name) candidates.push_back(std::string("-") + o.short_name);
    }
    Fail(WithSuggestion("unknown flag " + typed, typed, candidates));
  }

  void LongOption(const std::string& arg) {
    // Splits at the first "=", so "--name=a=b" gives the name "name" and the value "a=b".
    // "--name=" gives an empty value, which Set treats differently from no value at all.
    const size_t eq = arg.find('=');
    const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    const Option* option = FindLong(name);
    if (!option) return UnknownFlag("--" + name);
    std::optional<std::string> value;
    if (eq != std::string::npos) value = arg.substr(eq + 1);
    Set(*option, value);
  }

  void ShortOptions(const std::string& arg) {
    for (size_t j = 1; j < arg.size();) {
      // A flag is one character, not one byte: "-с" (a Cyrillic letter,
      // typed with the wrong keyboard layout) is reported whole.
      const size_t size = std::max<size_t>(tools::text::DecodeRune(arg, j).size, 1);
      const std::string letter = arg.substr(j, size);
      j += size;
      const Option* option = letter.size() == 1 ? FindShort(letter[0]) : nullptr;
      if (!option) return UnknownFlag("-" + letter);
      // Boolean letters can be chained: the loop goes on with the next character as another flag.
      // The first option of another type ends the chain by taking the rest of the word as its
      // value.
      if (option->type == FieldType::kBool) {
        Set(*option, std::nullopt);
        continue;
      }
      std::optional<std::string> value;
      if (j < arg.size()) value = arg.substr(j);
      return Set(*option, value);
    }
  }

  // A missing value means nothing was attached to the option; an empty string means an empty value
  // was. Errors leave the option's field untouched, since Assign comes after the checks.
  void Set(const Option& option, std::optional<std::string> value) {
    const std::string label = "--" + option.long_name + ": ";
    if (option.type == FieldType::kBool) {
      // A boolean without an attached value is true and does not look at the following word, so in
      // "--flag false" the word "false" goes to Word.
      bool on = true;
      if (value) {
        const std::string lowered = tools::text::ToLower(*value);
        const std::optional<bool> parsed = ParseBool(lowered);
        if (!parsed) {
          return Fail(label + "bool value must be true, 1, yes, false, 0 or no but got " +
                      tools::text::Quote(lowered));
        }
        on = *parsed;
      }
      // Only the help option has no field. "--help=false" after "--help" switches help off again.
      if (!option.field) {
        help_ = on;
      } else {
        Assign(*option.field, on ? "true" : "false");
      }
      return;
    }
    if (!value) {
      if (pos_ + 1 >= args_.size()) {
        return Fail(label + "expected " + TypeWord(option.type) + " value but got nothing");
      }
      const std::string& next = args_[pos_ + 1];
      // This test applies to a separate word only: "--name=-x" is accepted, "--name -x" is not.
      if (!IsValueWord(next)) {
        return Fail(label + "expected " + TypeWord(option.type) + " value but got " +
                    tools::text::Quote(next) + " (" + (next.starts_with("--") ? "long" : "short") +
                    " flag)");
      }
      value = next;
      // Steps over the word just used, or Run would read it again as a command or an option.
      ++pos_;
    }
    // Must come before Assign, which would store 0 for text that does not parse.
    if (option.type == FieldType::kInt64 && !ParseDecimal(*value)) {
      return Fail(label + "expected a valid 64 bit int but got " + tools::text::Quote(*value));
    }
    Assign(*option.field, *value);
  }

  void Word(const std::string& word) {
    std::vector<std::string> candidates;
    // Once a command is set this block is skipped, so a second word fails with an empty candidate
    // list and gets no suggestion.
    if (command_.empty()) {
      for (const config::SectionSpec& s : config::Sections()) {
        if (CommandName(s) == word) {
          command_ = word;
          std::vector<Option> own = OptionsOf(s.section);
          offered_.insert(offered_.end(), own.begin(), own.end());
          return;
        }
        candidates.push_back(CommandName(s));
      }
    }
    Fail(WithSuggestion("unexpected argument " + word, word, candidates));
  }

  const std::vector<std::string>& args_;
  config::GlobalConf& conf_;
  std::vector<Option> offered_;
  size_t pos_ = 0;
  std::string command_;
  bool help_ = false;
  std::optional<std::string> error_;
};

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args, config::GlobalConf& conf) {
  return Parser(args, conf).Run();
}

std::string CommandName(const config::SectionSpec& section) {
  return config::OptionName(section.name);
}

// Trailing slashes go first, so "/usr/bin/jss/" gives "jss"; a lone "/" is returned as it is.
std::string ProgramName(std::string_view argv0) {
  while (argv0.size() > 1 && argv0.back() == '/') argv0.remove_suffix(1);
  const size_t slash = argv0.rfind('/');
  if (slash != std::string_view::npos && argv0.size() > 1) argv0.remove_prefix(slash + 1);
  return std::string(argv0);
}

std::string ErrorLine(std::string_view program, std::string_view message) {
  const std::string leader = std::string(program) + ": error: ";
  // Counts characters, not bytes, so continuation lines also align under a non-ASCII program name.
  // For "jss" the leader "jss: error: " gives 12 blanks.
  const std::string indent(tools::text::RuneCount(leader), ' ');
  std::string line = leader;
  for (char c : message) {
    line += c;
    if (c == '\n') line += indent;
  }
  line += '\n';
  return line;
}

}  // namespace jss::app
