/*
 * Turns a run's state into versioned JSON text and back, and reads or replaces the file that holds
 * it. LoadState hands the file's text to DecodeState, whose small typed readers throw BadState at
 * the first wrong value; the throw ends there as an Error, which LoadState prefixes with the path.
 * SaveState goes the other way through EncodeState. The two directions agree on key names only by
 * spelling, so a key changed in one must be changed in the other.
 */
#include "app/state/run_state.h"

#include <nlohmann/json.hpp>

#include "atlassian/client/json_reader.h"
#include "tools/files/files.h"

namespace jss::app {
namespace {

using nlohmann::ordered_json;
using tools::csv::Date;
using tools::system::Error;

// Thrown by the readers below and caught once in DecodeState.
struct BadState {
  // Place and cause already joined, such as "sent[0].on: missing"; it becomes the text of the
  // returned Error unchanged.
  std::string what;
};

// The result refers into `object`, so the parsed document must outlive it. `where` is empty at the
// top level and otherwise ends in a dot, because the key is appended to it directly.
const nlohmann::json& Member(const nlohmann::json& object, const std::string& where,
                             const char* key) {
  auto it = object.find(key);
  if (it == object.end()) throw BadState{where + key + ": missing"};
  return *it;
}

std::string Text(const nlohmann::json& object, const std::string& where, const char* key) {
  const nlohmann::json& v = Member(object, where, key);
  if (!v.is_string()) throw BadState{where + key + ": not a text"};
  return v.get<std::string>();
}

// A number or null fails inside Text as "not a text"; only a string gets as far as the date check.
Date Day(const nlohmann::json& object, const std::string& where, const char* key) {
  const std::string text = Text(object, where, key);
  auto date = tools::csv::ParseDate(text);
  if (!date) throw BadState{where + key + ": not a date YYYY-MM-DD"};
  return *date;
}

bool Flag(const nlohmann::json& object, const std::string& where, const char* key) {
  const nlohmann::json& v = Member(object, where, key);
  if (!v.is_boolean()) throw BadState{where + key + ": not true or false"};
  return v.get<bool>();
}

const nlohmann::json& List(const nlohmann::json& object, const char* key) {
  const nlohmann::json& v = Member(object, "", key);
  if (!v.is_array()) throw BadState{std::string(key) + ": not a list"};
  return v;
}

// The prefix for one entry's errors: list "sent" and index 0 give "sent[0].", ready for a key.
std::string Where(const char* list, size_t i) {
  return std::string(list) + "[" + std::to_string(i) + "].";
}

}  // namespace

// ordered_json keeps the keys in the order they are added here, so the layout is the same at every
// save.
std::string EncodeState(const RunState& s) {
  ordered_json out;
  out["version"] = kStateVersion;
  // An unset value is written as null and not left out, because DecodeState takes an absent key
  // for an error.
  out["watermark"] = s.watermark ? ordered_json(tools::csv::FormatDate(*s.watermark)) : nullptr;
  out["staffAtWork"] = s.staff_at_work ? ordered_json(*s.staff_at_work) : nullptr;
  out["letters"] = ordered_json::array();
  for (const OwedLetter& l : s.letters) {
    out["letters"].push_back({{"login", l.login},
                              {"email", l.email},
                              {"name", l.name},
                              {"fullName", l.full_name},
                              {"department", l.department},
                              {"since", tools::csv::FormatDate(l.since)},
                              {"accountSeen", l.account_seen},
                              {"sending", l.sending}});
  }
  out["sent"] = ordered_json::array();
  for (const SentLetter& l : s.sent) {
    out["sent"].push_back(
        {{"login", l.login}, {"email", l.email}, {"on", tools::csv::FormatDate(l.on)}});
  }
  out["problems"] = ordered_json::array();
  for (const OpenProblem& p : s.problems) {
    out["problems"].push_back({{"login", p.login},
                               {"email", p.email},
                               {"step", p.step},
                               {"text", p.text},
                               {"since", tools::csv::FormatDate(p.since)}});
  }
  // Bytes that are not valid UTF-8 are replaced in the output; with the library's default handler
  // dump would throw instead.
  return out.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::variant<RunState, Error> DecodeState(std::string_view text) {
  auto parsed = atlassian::ReadJsonValue(text);
  if (auto* reason = std::get_if<std::string>(&parsed)) return Error{"not JSON: " + *reason};
  const nlohmann::json& root = std::get<nlohmann::json>(parsed);
  try {
    if (!root.is_object()) throw BadState{"not a JSON object"};
    // Checked before the other members, so that a file of another version is reported as such and
    // not by the first key it lacks. The type test must come first: get on a text would throw the
    // library's own exception, which the catch below does not take.
    const nlohmann::json& version = Member(root, "", "version");
    if (!version.is_number_integer() || version.get<int64_t>() != kStateVersion) {
      throw BadState{"version " + version.dump() + " is not known"};
    }
    RunState s;
    const nlohmann::json& watermark = Member(root, "", "watermark");
    if (!watermark.is_null()) s.watermark = Day(root, "", "watermark");
    const nlohmann::json& at_work = Member(root, "", "staffAtWork");
    if (!at_work.is_null()) {
      // 0 is a valid count; -1, 12.5 and "12" are refused.
      if (!at_work.is_number_integer() || at_work.get<int64_t>() < 0) {
        throw BadState{"staffAtWork: not a count"};
      }
      s.staff_at_work = at_work.get<int64_t>();
    }
    const nlohmann::json& letters = List(root, "letters");
    for (size_t i = 0; i < letters.size(); ++i) {
      const std::string w = Where("letters", i);
      const nlohmann::json& l = letters[i];
      if (!l.is_object()) throw BadState{w + ": not an object"};
      // The values fill OwedLetter by position and the first five are all strings, so a swapped
      // pair would still compile. Braces evaluate left to right: the first bad field in this order
      // is the one reported.
      s.letters.push_back({Text(l, w, "login"), Text(l, w, "email"), Text(l, w, "name"),
                           Text(l, w, "fullName"), Text(l, w, "department"), Day(l, w, "since"),
                           Flag(l, w, "accountSeen"), Flag(l, w, "sending")});
    }
    const nlohmann::json& sent = List(root, "sent");
    for (size_t i = 0; i < sent.size(); ++i) {
      const std::string w = Where("sent", i);
      if (!sent[i].is_object()) throw BadState{w + ": not an object"};
      s.sent.push_back({Text(sent[i], w, "login"), Text(sent[i], w, "email"), Day(sent[i], w, "on")});
    }
    const nlohmann::json& problems = List(root, "problems");
    for (size_t i = 0; i < problems.size(); ++i) {
      const std::string w = Where("problems", i);
      const nlohmann::json& p = problems[i];
      if (!p.is_object()) throw BadState{w + ": not an object"};
      s.problems.push_back({Text(p, w, "login"), Text(p, w, "email"), Text(p, w, "step"),
                            Text(p, w, "text"), Day(p, w, "since")});
    }
    return s;
  } catch (const BadState& bad) {
    return Error{bad.what};
  }
}

std::variant<RunState, Error> LoadState(const std::string& path) {
  tools::files::FileContents file = tools::files::ReadWholeFile(path);
  if (file.error) {
    // Both tests must hold before the state counts as empty. A file that is there but cannot be
    // read stays an error, since an empty state saved over it would lose the letters owed. The
    // second test relies on the exact ending of the file layer's message, so the two must change
    // together.
    if (!tools::files::PathExist(path).exists && file.error->text.ends_with("no such file or directory")) {
      return RunState{};
    }
    return Error{"state file " + path + ": " + file.error->text};
  }
  auto decoded = DecodeState(file.data);
  if (auto* error = std::get_if<Error>(&decoded)) return Error{"state file " + path + ": " + error->text};
  return decoded;
}

// Encodes and replaces the whole file at each call, however small the change.
std::optional<Error> SaveState(tools::system::Env& env, const std::string& path,
                               const RunState& state) {
  if (auto error = tools::files::WriteFileAtomically(env, path, EncodeState(state), 0600)) {
    return Error{"state file " + path + ": " + error->text};
  }
  return std::nullopt;
}

}  // namespace jss::app
