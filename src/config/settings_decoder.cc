#include "config/settings_decoder.h"

#include <functional>
#include <map>
#include <set>
#include <utility>

#include "config/yaml_scalar.h"
#include "tools/text/quote.h"

namespace jss::config {
namespace {

using Kind = yaml::Node::Kind;

// Where a node is decoded to.
struct Out {
  enum class To { kRecord, kText, kBool, kInt64, kKey, kMapping };
  To to = To::kRecord;
  Section section = Section::kTop;            // kRecord
  const FieldSpec* field = nullptr;           // a field's kText, kBool, kInt64, kMapping
  std::string* text = nullptr;                // kText
  bool* flag = nullptr;                       // kBool
  int64_t* number = nullptr;                  // kInt64
  std::optional<std::string>* key = nullptr;  // kKey: the text, if it is one
  TextMapping* mapping = nullptr;             // kMapping

  static Out Record(Section section) { return {To::kRecord, section}; }
  static Out Text(std::string* text) {
    Out out{To::kText};
    out.text = text;
    return out;
  }
  static Out Mapping(TextMapping* mapping) {
    Out out{To::kMapping};
    out.mapping = mapping;
    return out;
  }
  // Any value; only text is kept (a key set aside by a merge).
  static Out Key(std::optional<std::string>* key) {
    Out out{To::kKey};
    out.key = key;
    return out;
  }
  static Out Field(const FieldSpec& field, GlobalConf& conf) {
    Out out;
    out.field = &field;
    FieldRef ref = field.field(conf);
    if (auto* b = std::get_if<bool*>(&ref)) {
      out.to = To::kBool, out.flag = *b;
    } else if (auto* i = std::get_if<int64_t*>(&ref)) {
      out.to = To::kInt64, out.number = *i;
    } else if (auto* m = std::get_if<TextMapping*>(&ref)) {
      out.to = To::kMapping, out.mapping = *m;
    } else {
      out.to = To::kText, out.text = std::get<std::string*>(ref);
    }
    return out;
  }
};

std::string RecordName(Section section) {
  switch (section) {
    case Section::kTop:
      return "config.GlobalConf";
    case Section::kProcessUsers:
      return "config.ProcessUsers";
    case Section::kSendEmail:
      return "config.SendEmail";
  }
  return "";
}

std::string TypeName(const Out& out) {
  switch (out.to) {
    case Out::To::kRecord:
      return RecordName(out.section);
    case Out::To::kText:
      return "string";
    case Out::To::kBool:
      return "bool";
    case Out::To::kInt64:
      return "int64";
    case Out::To::kMapping:
      return "map[string]string";
    case Out::To::kKey:
      break;  // takes any value
  }
  return "";
}

const SectionSpec* FindSection(const std::string& key) {
  for (const SectionSpec& s : Sections()) {
    if (FileKey(s.name) == key) return &s;
  }
  return nullptr;
}

const FieldSpec* FindField(Section section, const std::string& key) {
  for (const FieldSpec& f : Fields()) {
    if (f.section == section && f.in_file && FileKey(f.name) == key) return &f;
  }
  return nullptr;
}

// The reference's guard against documents that expand through aliases
// (a "billion laughs"): the share of decoding steps taken inside aliases
// allowed, from 99% for small documents down to 10% for large ones.
double AllowedAliasRatio(size_t decode_count) {
  // Between the two bounds the share falls in a straight line: 2,200,000 steps are halfway, so
  // 0.99 - 0.89 * 0.5 = 0.545 is allowed.
  constexpr double kLow = 400000, kHigh = 4000000;
  if (decode_count <= kLow) return 0.99;
  if (decode_count >= kHigh) return 0.10;
  return 0.99 - 0.89 * ((static_cast<double>(decode_count) - kLow) / (kHigh - kLow));
}

class Decoder {
 public:
  Decoder(GlobalConf& conf, const DecodeLimits& limits) : conf_(conf), limits_(limits) {}

  // The result is moved out, so a Decoder serves for one run.
  DecodedSettings Run(const yaml::Node& root) {
    ++decode_count_;  // the document itself
    Unmarshal(root, Out::Record(Section::kTop));
    return std::move(result_);
  }

 private:
  // True means that the node was taken; false covers a null, a mismatch and a failure alike.
  // Record depends on this to skip keys that give no text.
  bool Unmarshal(const yaml::Node& n, const Out& out) {
    if (!result_.fatal.empty()) return false;
    ++decode_count_;
    if (!open_aliases_.empty()) ++alias_count_;
    // The two minimums keep small documents out of the ratio test. With 2000 steps, 1990 of them
    // inside aliases, the share is 0.995, above 0.99, and decoding fails.
    if (alias_count_ > 100 && decode_count_ > 1000 &&
        static_cast<double>(alias_count_) / static_cast<double>(decode_count_) >
            AllowedAliasRatio(decode_count_)) {
      return Fail("document contains excessive aliasing");
    }
    // depth_ is the number of Unmarshal calls now open, so this also bounds the recursion. The
    // root enters at 0, a section at 1 and a field in it at 2; following an alias adds one.
    if (depth_ >= limits_.max_depth) {
      return Fail("aliases and merges nest deeper than " + std::to_string(limits_.max_depth));
    }
    ++depth_;
    const bool good = UnmarshalNode(n, out);
    --depth_;
    return good;
  }

  bool UnmarshalNode(const yaml::Node& n, const Out& out) {
    switch (n.kind) {
      case Kind::kAlias:
        return Alias(n, out);
      case Kind::kScalar:
        return Scalar(n, out);
      case Kind::kMapping:
        return Mapping(n, out);
      case Kind::kSequence:
        // No field holds a list.
        if (out.to != Out::To::kKey) TypeError(n, out);
        return false;
    }
    return false;
  }

  bool Alias(const yaml::Node& n, const Out& out) {
    // The set holds alias nodes still being followed. Using an anchor twice side by side is fine,
    // because the entry is erased on return; meeting the same alias node while it is open means a
    // cycle.
    if (!open_aliases_.insert(&n).second) {
      return Fail("anchor '" + n.value + "' value contains itself");
    }
    const bool good = Unmarshal(*n.target, out);
    open_aliases_.erase(&n);
    return good;
  }

  bool Scalar(const yaml::Node& n, const Out& out) {
    auto resolved = ResolveScalar(n);
    if (auto* fatal = std::get_if<std::string>(&resolved)) return Fail(*fatal);
    const config::Scalar& value = std::get<config::Scalar>(resolved);
    // A null leaves the field as it is.
    if (value.type == config::Scalar::Type::kNull) return false;
    switch (out.to) {
      case Out::To::kText:
        *out.text = value.text;
        return true;
      case Out::To::kKey:
        if (value.type == config::Scalar::Type::kString) *out.key = value.text;
        return true;
      case Out::To::kBool:
        if (auto decoded = ToBool(value)) {
          *out.flag = *decoded;
          return true;
        }
        break;
      case Out::To::kInt64:
        if (auto decoded = ToInt64(value)) {
          if (*decoded < out.field->min || *decoded > out.field->max) {
            Problem(n.line, "cannot unmarshal " + DescribeValue(n) + " into " +
                                FileKey(out.field->name) + " (" + std::to_string(out.field->min) +
                                " to " + std::to_string(out.field->max) + ")");
            return false;
          }
          *out.number = *decoded;
          return true;
        }
        break;
      case Out::To::kRecord:
      case Out::To::kMapping:
        break;
    }
    TypeError(n, out);
    return false;
  }

  bool Mapping(const yaml::Node& n, const Out& out) {
    if (!UniqueKeys(n)) return false;
    if (out.to == Out::To::kRecord) return Record(n, out.section);
    if (out.to == Out::To::kMapping) return TextPairs(n, *out.mapping);
    if (out.to != Out::To::kKey) TypeError(n, out);
    return false;
  }

  // A mapping into texts by text, as the reference fills a Go map: a key
  // already given (by the mapping itself or a merge before) stays; a null
  // value gives an empty text to a key not yet there.
  bool TextPairs(const yaml::Node& n, TextMapping& into) {
    std::set<std::string>* merged = merged_;
    merged_ = nullptr;
    const bool fresh = into.empty();
    const yaml::Node* merge =
        EachKey(n, merged, [&](const std::string& name, const yaml::Node& key,
                               const yaml::Node& value) {
          std::string text;
          if (Unmarshal(value, Out::Text(&text))) {
            into[name] = std::move(text);
          } else if (IsNull(value) && (fresh || !into.contains(name))) {
            into[name] = "";
          } else {
            return;
          }
          result_.mapping_lines[name] = key.line;
        });
    merged_ = merged;
    if (merge) Merge(n, *merge, Out::Mapping(&into));
    return true;
  }

  // The pairs of a mapping as the reference walks them: the merge key's
  // value set aside (returned), every other key taken as text, and those a
  // mapping merged before gave already (`merged`) passed over.
  const yaml::Node* EachKey(
      const yaml::Node& n, std::set<std::string>* merged,
      const std::function<void(const std::string&, const yaml::Node&, const yaml::Node&)>& take) {
    const yaml::Node* merge = nullptr;
    for (const auto& [key, value] : n.pairs) {
      if (IsMergeKey(*key)) {
        merge = value;
        continue;
      }
      std::string name;
      if (!Unmarshal(*key, Out::Text(&name))) continue;
      if (merged && !merged->insert(name).second) continue;
      take(name, *key, *value);
    }
    return merge;
  }

  static bool IsNull(const yaml::Node& n) {
    const yaml::Node& v = n.kind == Kind::kAlias ? *n.target : n;
    if (v.kind != Kind::kScalar) return false;
    auto resolved = ResolveScalar(v);
    const auto* scalar = std::get_if<config::Scalar>(&resolved);
    return scalar && scalar->type == config::Scalar::Type::kNull;
  }

  // Every key equal to an earlier one (of the same kind, with the same text)
  // is a problem, and the mapping is not decoded.
  bool UniqueKeys(const yaml::Node& n) {
    std::map<std::pair<Kind, std::string>, std::vector<size_t>> same;
    for (size_t i = 0; i < n.pairs.size(); ++i) {
      const yaml::Node& key = *n.pairs[i].first;
      same[{key.kind, key.value}].push_back(i);
    }
    // As many groups as pairs means that no key repeats.
    if (same.size() == n.pairs.size()) return true;
    std::map<std::pair<Kind, std::string>, size_t> seen;
    for (size_t i = 0; i < n.pairs.size(); ++i) {
      const yaml::Node& first = *n.pairs[i].first;
      const std::vector<size_t>& group = same[{first.kind, first.value}];
      const size_t rank = seen[{first.kind, first.value}]++;
      for (size_t j = rank + 1; j < group.size(); ++j) {
        if (result_.problems.size() >= limits_.max_problems) {
          // Adds the rest of the group in one step, which keeps the total right without building
          // the messages.
          result_.problems_left_out += group.size() - j;
          break;
        }
        const yaml::Node& later = *n.pairs[group[j]].first;
        Problem(later.line, "mapping key " + tools::text::Quote(later.value) +
                                " already defined at line " + std::to_string(first.line));
      }
    }
    return false;
  }

  // A mapping into a record: each key that names a field sets it; other
  // keys are left alone.
  bool Record(const yaml::Node& n, Section section) {
    std::set<std::string>* merged = merged_;
    merged_ = nullptr;
    std::set<std::string> done;
    const yaml::Node* merge = EachKey(n, merged, [&](const std::string& name,
                                                     const yaml::Node& key,
                                                     const yaml::Node& value) {
      const SectionSpec* nested = section == Section::kTop ? FindSection(name) : nullptr;
      const FieldSpec* field = nested ? nullptr : FindField(section, name);
      if (!nested && !field) return;
      if (!done.insert(name).second) {
        Problem(key.line, "field " + name + " already set in type " + RecordName(section));
        return;
      }
      Unmarshal(value, nested ? Out::Record(nested->section) : Out::Field(*field, conf_));
    });
    merged_ = merged;
    if (merge) Merge(n, *merge, Out::Record(section));
    return true;
  }

  // "<<" written plain (or tagged !!merge): YAML's merge key.
  static bool IsMergeKey(const yaml::Node& key) {
    return key.kind == Kind::kScalar && key.value == "<<" && ShortTag(key) == "!!merge";
  }

  // The merged mappings give only the keys that the mapping itself and the
  // mappings merged before them did not.
  void Merge(const yaml::Node& parent, const yaml::Node& merge, const Out& into) {
    std::set<std::string>* const outer = merged_;
    std::set<std::string> own;
    if (!outer) {
      for (const auto& [key, value] : parent.pairs) {
        std::optional<std::string> text;
        if (Unmarshal(*key, Out::Key(&text)) && text) own.insert(*text);
      }
      merged_ = &own;
    }
    auto is_map = [](const yaml::Node& node) {
      return (node.kind == Kind::kAlias ? node.target : &node)->kind == Kind::kMapping;
    };
    if (merge.kind == Kind::kSequence) {
      for (const yaml::Node* item : merge.items) {
        if (!is_map(*item)) {
          Fail("map merge requires map or sequence of maps as the value");
          break;
        }
        Unmarshal(*item, into);
      }
    } else if (is_map(merge)) {
      Unmarshal(merge, into);
    } else {
      Fail("map merge requires map or sequence of maps as the value");
    }
    merged_ = outer;
  }

  void TypeError(const yaml::Node& n, const Out& out) {
    Problem(n.line, "cannot unmarshal " + DescribeValue(n) + " into " + TypeName(out));
  }

  void Problem(int line, const std::string& what) {
    if (result_.problems.size() >= limits_.max_problems) {
      ++result_.problems_left_out;
      return;
    }
    result_.problems.push_back("line " + std::to_string(line) + ": " + what);
  }

  bool Fail(const std::string& message) {
    // The first fatal message is kept; later ones do not replace it.
    if (result_.fatal.empty()) result_.fatal = message;
    return false;
  }

  GlobalConf& conf_;
  // Held by reference, so the limits must outlive the decoder; DecodeSettings uses it within a
  // single call.
  const DecodeLimits& limits_;
  DecodedSettings result_;
  // While a merge's mappings are decoded: the keys given so far.
  std::set<std::string>* merged_ = nullptr;
  // The aliases being followed; a walk inside one of them counts as
  // expansion.
  std::set<const yaml::Node*> open_aliases_;
  // alias_count_ is the part of decode_count_ spent inside aliases; both only grow, while depth_
  // falls again on return.
  size_t decode_count_ = 0, alias_count_ = 0, depth_ = 0;
};

}  // namespace

DecodedSettings DecodeSettings(const yaml::Document& document, GlobalConf& conf,
                               const DecodeLimits& limits) {
  // A document without a root is no error: the record keeps the values it came with.
  if (!document.root) return {};
  return Decoder(conf, limits).Run(*document.root);
}

}  // namespace jss::config
