/*
 * Parses JSON text into a tree while holding its size and depth to limits. Read wraps the text in
 * a stream without copying it and feeds the parser's events to BoundedBuilder, which counts each
 * one before the base class stores it. Failures come back in two ways: a limit stops the parse
 * with a false return and a text in stopped_, while malformed input throws and is shortened by
 * JsonErrorText.
 */
#include "atlassian/client/json_reader.h"

#include <istream>
#include <streambuf>

namespace jss::atlassian {
namespace {

// A read-only stream buffer over bytes that someone else owns.
class ViewBuffer : public std::streambuf {
 public:
  // The const_cast serves setg, which takes plain char pointers; the buffer is just read. With no
  // underflow override, the end of the view is the end of the stream.
  explicit ViewBuffer(std::string_view text) {
    char* begin = const_cast<char*>(text.data());
    setg(begin, begin, begin + text.size());
  }
};

constexpr size_t kMaxQuoted = 40;

// The usual tree builder, stopped as soon as the value outgrows the limits.
class BoundedBuilder : public nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
  using Base = nlohmann::detail::json_sax_dom_parser<nlohmann::json>;
  using json = nlohmann::json;

 public:
  // The true lets the base class throw on a parse error, which Read relies on to tell it from a
  // reached limit.
  BoundedBuilder(json& out, const JsonLimits& limits) : Base(out, true), limits_(limits) {}

  // These functions hide the base's, which are not virtual; the parser is a template and calls
  // them by the builder's own type. Counting comes first, so a value beyond the limit is not
  // stored.
  bool null() { return Count() && Base::null(); }
  bool boolean(bool v) { return Count() && Base::boolean(v); }
  bool number_integer(json::number_integer_t v) { return Count() && Base::number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return Count() && Base::number_unsigned(v); }
  bool number_float(json::number_float_t v, const json::string_t& s) {
    return Count() && Base::number_float(v, s);
  }
  bool string(json::string_t& v) { return Count() && Base::string(v); }
  bool binary(json::binary_t& v) { return Count() && Base::binary(v); }
  bool key(json::string_t& v) { return Count() && Base::key(v); }
  bool start_object(std::size_t n) { return Enter() && Base::start_object(n); }
  bool end_object() {
    --depth_;
    return Base::end_object();
  }
  bool start_array(std::size_t n) { return Enter() && Base::start_array(n); }
  bool end_array() {
    --depth_;
    return Base::end_array();
  }

  const std::string& stopped() const { return stopped_; }

 private:
  bool Count() {
    if (++values_ <= limits_.values) return true;
    stopped_ = "JSON answer with more than " + std::to_string(limits_.values) + " values";
    return false;
  }
  // A container counts as a level and as a value: {"a":[1]} reaches depth 2 and 4 values, namely
  // the object, the key, the array and the number.
  bool Enter() {
    if (++depth_ > limits_.depth) {
      stopped_ = "JSON answer nested deeper than " + std::to_string(limits_.depth) + " levels";
      return false;
    }
    return Count();
  }

  // Held by reference, so the limits must outlive the builder.
  const JsonLimits& limits_;
  size_t depth_ = 0;
  size_t values_ = 0;
  std::string stopped_;
};

std::variant<nlohmann::json, std::string> Read(std::string_view text, const JsonLimits& limits,
                                               bool whole) {
  ViewBuffer buffer(text);
  std::istream in(&buffer);
  nlohmann::json value;
  BoundedBuilder builder(value, limits);
  try {
    // False means that a limit was reached, since malformed input throws instead.
    if (!nlohmann::json::sax_parse(in, &builder, nlohmann::json::input_format_t::json, whole)) {
      return builder.stopped();
    }
  } catch (const nlohmann::json::exception& e) {
    return JsonErrorText(e);
  }
  return value;
}

}  // namespace

std::string JsonErrorText(const nlohmann::json::exception& e) {
  std::string what = e.what();
  // Drops the tag up to and including "] "; a text without the tag stays whole.
  if (const size_t close = what.find("] "); what.starts_with("[json.") && close != what.npos) {
    what.erase(0, close + 2);
  }
  // The token the parser quotes runs to the last quote: it may hold quotes
  // of its own.
  for (const std::string_view marker : {"; last read: '", "overflow parsing '"}) {
    if (const size_t at = what.find(marker); at != std::string::npos) {
      const size_t start = at + marker.size();
      const size_t end = what.rfind('\'');
      // A token of 100 bytes becomes its first 40 and "...", with the closing quote kept; one of
      // 40 bytes or fewer is left alone.
      if (end != std::string::npos && end > start && end - start > kMaxQuoted) {
        what.replace(start, end - start, what.substr(start, kMaxQuoted) + "...");
      }
    }
  }
  return what;
}

std::variant<nlohmann::json, std::string> ReadFirstJsonValue(std::string_view text,
                                                             const JsonLimits& limits) {
  return Read(text, limits, /*whole=*/false);
}

std::variant<nlohmann::json, std::string> ReadJsonValue(std::string_view text,
                                                        const JsonLimits& limits) {
  return Read(text, limits, /*whole=*/true);
}

}  // namespace jss::atlassian
