/*
 * Builds the help texts from the same field and section tables that drive the parser. ProgramHelp
 * and CommandHelp each own a vector of lines and append to it through HelpWriter objects, whose
 * indented copies share that vector. FlagRows turns fields into rows, WriteTwoColumns sets them
 * side by side or stacked according to the width, and Join makes the final string.
 */
#include "app/cli/help.h"

#include <algorithm>
#include <vector>

#include "app/cli/cli.h"
#include "tools/text/quote.h"
#include "tools/text/utf8.h"

namespace jss::app {
namespace {

using config::FieldSpec;
using config::FieldType;
using config::Section;

constexpr int kIndent = 2;
constexpr int kColumnPadding = 4;
// Below this many columns for the help texts, two columns would leave a word
// or two per line: each option's help goes below its row instead, indented
// by kStackedHelpIndent.
constexpr int kMinHelpColumn = 24;
constexpr int kStackedHelpIndent = 6;
// Continuation lines of a "Usage:" line stand under the program name.
constexpr int kUsageIndent = 7;

// Collects output lines with a current indentation and width.
class HelpWriter {
 public:
  HelpWriter(std::vector<std::string>* lines, int width) : lines_(lines), width_(width) {}

  // The copy writes to the same lines but is as much narrower as its indentation is deeper, so the
  // right edge stays put. The writer it was made from is unchanged, and nested calls add up.
  HelpWriter Indent() const {
    HelpWriter inner(lines_, width_ - kIndent);
    inner.indent_ = indent_ + std::string(kIndent, ' ');
    return inner;
  }

  void Print(const std::string& text) {
    // Indentation is added before trailing blanks are cut, so printing an empty text through an
    // indented writer gives a truly empty line.
    std::string line = indent_ + text;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines_->push_back(std::move(line));
  }

  void Wrap(std::string_view text) {
    for (const std::string& line : WrapText(text, width_)) Print(line);
  }

  // Wraps a line of its own (a "Usage:" or "Run" line) with continuation
  // lines indented by `hanging` blanks.
  void WrapHanging(std::string_view text, int hanging) {
    // The first pass settles only the first line, which has the full width. The rest is joined
    // again and wrapped anew, because its lines lose `hanging` columns to the indentation.
    std::vector<std::string> lines = WrapText(text, width_);
    if (lines.size() > 1) {
      std::string rest;
      for (size_t i = 1; i < lines.size(); ++i) rest += (i > 1 ? " " : "") + lines[i];
      lines.resize(1);
      for (std::string& line : WrapText(rest, width_ - hanging)) {
        lines.push_back(std::string(hanging, ' ') + line);
      }
    }
    for (const std::string& line : lines) Print(line);
  }

  int width() const { return width_; }

  // Greedy word wrap counting characters; a word longer than the width
  // stands on a line of its own.
  static std::vector<std::string> WrapText(std::string_view text, int width) {
    std::vector<std::string> lines;
    std::string line;
    size_t line_width = 0;
    size_t pos = 0;
    while (pos < text.size()) {
      while (pos < text.size() && text[pos] == ' ') ++pos;
      if (pos == text.size()) break;
      size_t end = text.find(' ', pos);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view word = text.substr(pos, end - pos);
      const size_t word_width = tools::text::RuneCount(word);
      // The extra 1 is the blank that would join the word: at width 10, "hello world" needs 5 + 1
      // + 5 = 11 and breaks. Indentation can bring the width below zero, and the lower bound keeps
      // the cast from turning that into a huge number.
      if (!line.empty() && line_width + 1 + word_width > static_cast<size_t>(std::max(width, 1))) {
        lines.push_back(line);
        line.clear();
        line_width = 0;
      }
      if (!line.empty()) line += ' ', ++line_width;
      line += word;
      line_width += word_width;
      pos = end;
    }
    // Empty text still gives one empty line, so the result has at least one element;
    // WriteTwoColumns relies on this when it reads help[0].
    if (!line.empty() || lines.empty()) lines.push_back(line);
    return lines;
  }

 private:
  std::vector<std::string>* lines_;
  int width_;
  std::string indent_;
};

struct Row {
  std::string left;
  std::string help;
};

std::string Placeholder(const FieldSpec& f) {
  if (f.default_value) {
    if (f.type == FieldType::kText) return tools::text::Quote(*f.default_value);
    return std::string(*f.default_value);
  }
  return "STRING";
}

std::string FlagLeft(char short_name, const std::string& long_name, const FieldSpec* field) {
  // The four places are for a short form such as "-h, ". Without one they stay blank, which keeps
  // the long names aligned.
  std::string left(4, ' ');
  if (short_name) {
    left[0] = '-';
    left[1] = short_name;
    left[2] = ',';
  }
  left += "--";
  left += long_name;
  // The null check comes first because the help option has no field. Booleans show no placeholder,
  // as they need no value.
  if (field && field->type != FieldType::kBool) left += "=" + Placeholder(*field);
  return left;
}

// Picks fields by the same section and command-line test as the parser's OptionsOf, and adds the
// help option by hand as that function does. A change to one belongs in the other, or the help and
// the accepted options drift apart.
std::vector<Row> FlagRows(Section section) {
  std::vector<Row> rows;
  if (section == Section::kTop) {
    rows.push_back({FlagLeft('h', "help", nullptr), "Show context-sensitive help."});
  }
  for (const FieldSpec& f : config::Fields()) {
    if (f.section != section || !f.on_command_line) continue;
    rows.push_back({FlagLeft(f.short_name, config::OptionName(f.name), &f), std::string(f.help)});
  }
  return rows;
}

void WriteTwoColumns(HelpWriter& w, const std::vector<Row>& rows) {
  // The left column may take 37.5 percent of the width, but the limit does not fall below 30. At
  // width 78, 375 * 78 / 1000 is 29, so 30 applies; at 158 it is 59.
  const size_t max_left = static_cast<size_t>(std::max(375 * w.width() / 1000, 30));
  size_t left_size = 0;
  for (const Row& row : rows) {
    const size_t n = tools::text::RuneCount(row.left);
    // Rows at or over the limit do not widen the column for the others.
    if (n > left_size && n < max_left) left_size = n;
  }
  const std::string offset(left_size + kColumnPadding, ' ');
  // With a longest left part of 20 at width 78 this leaves 78 - 20 - 4 = 54 columns. Under 24 the
  // stacked layout is used.
  const int help_width = w.width() - static_cast<int>(left_size) - kColumnPadding;
  if (help_width < kMinHelpColumn) {
    const std::string stacked(kStackedHelpIndent, ' ');
    for (const Row& row : rows) {
      w.Print(row.left);
      // The blank row between groups has no help; wrapping it would print a second empty line.
      if (row.help.empty()) continue;
      for (const std::string& line :
           HelpWriter::WrapText(row.help, w.width() - kStackedHelpIndent)) {
        w.Print(stacked + line);
      }
    }
    return;
  }
  for (const Row& row : rows) {
    std::vector<std::string> help = HelpWriter::WrapText(row.help, help_width);
    const size_t n = tools::text::RuneCount(row.left);
    // An over-wide row is longer than left_size, and the unsigned subtraction would wrap around
    // without the comparison.
    std::string line = row.left + std::string(left_size > n ? left_size - n : 0, ' ');
    size_t first = 0;
    // A row that fits takes its first help line beside it. For a wider one `first` stays 0, so its
    // whole help starts on the next line, at the column's offset.
    if (n < max_left) {
      line += std::string(kColumnPadding, ' ') + help[0];
      first = 1;
    }
    w.Print(line);
    for (size_t i = first; i < help.size(); ++i) w.Print(offset + help[i]);
  }
}

void WriteFlags(HelpWriter& w, const std::vector<Section>& groups) {
  w.Print("");
  w.Print("Flags:");
  std::vector<Row> rows;
  for (size_t i = 0; i < groups.size(); ++i) {
    // The groups go into one list, parted by an empty row, so that they share one column width.
    if (i > 0) rows.push_back({"", ""});
    std::vector<Row> group = FlagRows(groups[i]);
    rows.insert(rows.end(), group.begin(), group.end());
  }
  HelpWriter inner = w.Indent();
  WriteTwoColumns(inner, rows);
}

std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

}  // namespace

std::string ProgramHelp(std::string_view program, int width) {
  std::vector<std::string> lines;
  HelpWriter w(&lines, width);
  w.WrapHanging("Usage: " + std::string(program) + " <command> [flags]", kUsageIndent);
  WriteFlags(w, {Section::kTop});
  w.Print("");
  w.Print("Commands:");
  HelpWriter commands = w.Indent();
  const auto sections = config::Sections();
  for (size_t i = 0; i < sections.size(); ++i) {
    commands.WrapHanging(CommandName(sections[i]) + " [flags]", kIndent);
    commands.Indent().Wrap(sections[i].help);
    // The blank line is left out after the last command because the closing line prints its own.
    if (i + 1 < sections.size()) commands.Print("");
  }
  w.Print("");
  w.WrapHanging(
      "Run \"" + std::string(program) + " <command> --help\" for more information on a command.",
      0);
  return Join(lines);
}

std::string CommandHelp(std::string_view program, const config::SectionSpec& command, int width) {
  std::vector<std::string> lines;
  HelpWriter w(&lines, width);
  w.WrapHanging("Usage: " + std::string(program) + " " + CommandName(command) + " [flags]",
                kUsageIndent);
  w.Print("");
  w.Wrap(command.help);
  // The top-level options are listed here too, since the parser goes on accepting them after the
  // command word.
  WriteFlags(w, {Section::kTop, command.section});
  return Join(lines);
}

}  // namespace jss::app
