/*
 * Turns the parser's events directly into Account records, holding one member at a time.
 * ReadMemberPage runs a PageReader over the body; the callbacks use the depth and the last key to
 * decide where a value belongs, and a member is stored when its object closes. A callback that
 * returns false stops the parse, and the first reason recorded is kept. Verdict then judges the
 * value as a whole, and a refused page is reset to its defaults.
 */
#include "atlassian/groups/member_page.h"

#include <algorithm>
#include <climits>
#include <nlohmann/json.hpp>

namespace jss::atlassian::groups {
namespace {

using json = nlohmann::json;

constexpr const char* kNotAMember = "json: member without a name or an active flag";

// Follows the parse: depth 1 is inside the page, 2 inside its values
// array, 3 inside a member; deeper values are passed over.
class PageReader {
 public:
  PageReader(MemberPageValues& out, const JsonLimits& limits) : out_(out), limits_(limits) {}

  bool null() { return Value("null"); }
  bool boolean(bool v) {
    if (!Value("boolean")) return false;
    if (depth_ == 1 && key_ == "isLast") out_.is_last = v;
    if (InMember() && key_ == "active") member_.active = v, has_active_ = true;
    return true;
  }
  bool number_integer(json::number_integer_t v) { return Integer(v); }
  bool number_unsigned(json::number_unsigned_t v) {
    // The parser reports non-negative integers here, so an ordinary total takes this path;
    // 9223372036854775808 would not fit and becomes INT64_MAX.
    return Integer(static_cast<int64_t>(std::min<json::number_unsigned_t>(v, INT64_MAX)));
  }
  bool number_float(json::number_float_t, const json::string_t&) { return Value("number"); }
  bool string(json::string_t& v) {
    if (!Value("string")) return false;
    if (InMember()) {
      if (key_ == "name") member_.name = std::move(v), has_name_ = true;
      if (key_ == "emailAddress") member_.email = std::move(v);
      if (key_ == "displayName") member_.display_name = std::move(v);
    }
    return true;
  }
  bool binary(json::binary_t&) { return Value("binary"); }
  bool key(json::string_t& k) {
    if (!Count()) return false;
    // Keys at other depths are dropped, so a "name" in an object nested inside a member cannot
    // pass for the member's own.
    if (depth_ == 1 || depth_ == 3) key_ = std::move(k);
    return true;
  }
  bool start_object(std::size_t) {
    if (!Count() || !Top("object") || !Enter()) return false;
    if (depth_ == 3 && in_values_) {
      // The previous member was moved out and its flags are still set; without this reset a member
      // lacking "active" would pass on its predecessor's flag.
      member_ = Account{};
      has_name_ = has_active_ = false;
    }
    return true;
  }
  bool end_object() {
    if (depth_ == 3 && in_values_) {
      if (!has_name_ || !has_active_) return Fail(kNotAMember);
      out_.accounts.push_back(std::move(member_));
    }
    --depth_;
    return true;
  }
  bool start_array(std::size_t) {
    if (!Count() || !Top("array")) return false;
    // Checked before Enter, while depth 2 still means that a member is expected here.
    if (depth_ == 2 && in_values_) return Fail(kNotAMember);
    if (!Enter()) return false;
    if (depth_ == 2 && key_ == "values") in_values_ = seen_values_ = true;
    return true;
  }
  bool end_array() {
    if (depth_ == 2) in_values_ = false;
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const json::exception& e) {
    return Fail(JsonErrorText(e));
  }

  // Why the value is no page, once the parse ended; empty when it is one.
  std::string Verdict(bool parsed) const {
    // A recorded reason comes first because a stopped parse also leaves parsed false and
    // seen_values_ possibly unset.
    if (!reason_.empty()) return reason_;
    if (!parsed) return "EOF";
    if (top_ != "object") return "json: cannot unmarshal " + top_ + " into a member page";
    if (!seen_values_) return "json: member page without values";
    return "";
  }

 private:
  bool InMember() const { return depth_ == 3 && in_values_; }
  // A scalar: the page's own, a member's, or one where a member should be.
  bool Value(const char* type) {
    if (!Count() || !Top(type)) return false;
    if (in_values_ && depth_ == 2) return Fail(kNotAMember);
    return true;
  }
  bool Integer(int64_t v) {
    if (!Value("number")) return false;
    if (depth_ == 1 && key_ == "total") out_.total = v;
    if (depth_ == 1 && key_ == "maxResults") out_.max_results = v;
    return true;
  }
  bool Top(const char* type) {
    if (depth_ == 0) top_ = type;
    return true;
  }
  bool Count() {
    // Containers, keys and scalars all count: {"total":5} uses three, for the object, the key and
    // the number.
    if (++values_ <= limits_.values) return true;
    return Fail("JSON answer with more than " + std::to_string(limits_.values) + " values");
  }
  bool Enter() {
    if (++depth_ <= static_cast<int>(limits_.depth)) return true;
    return Fail("JSON answer nested deeper than " + std::to_string(limits_.depth) + " levels");
  }
  bool Fail(std::string reason) {
    if (reason_.empty()) reason_ = std::move(reason);
    return false;
  }

  MemberPageValues& out_;
  const JsonLimits& limits_;
  int depth_ = 0;
  size_t values_ = 0;
  std::string key_;
  std::string top_;
  bool in_values_ = false, seen_values_ = false;
  Account member_;
  bool has_name_ = false, has_active_ = false;
  std::string reason_;
};

}  // namespace

std::optional<std::string> ReadMemberPage(std::string_view body, MemberPageValues& out,
                                          const JsonLimits& limits) {
  PageReader reader(out, limits);
  // With strict off, text after the first value is not examined.
  const bool parsed = json::sax_parse(body.begin(), body.end(), &reader,
                                      json::input_format_t::json, /*strict=*/false);
  std::string reason = reader.Verdict(parsed);
  if (reason.empty()) return std::nullopt;
  // Members are stored during the parse, so a fault in the third would otherwise leave two behind.
  // On success they are appended to what out held, so pass a fresh value.
  out = MemberPageValues{};
  return reason;
}

}  // namespace jss::atlassian::groups
