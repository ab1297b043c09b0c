// The first YAML document of a text, read with libyaml (the reference YAML
// 1.1 parser) into a small tree that the settings decoder walks.
//
// An alias is a node of its own that points at the node of its anchor
// (nothing is copied, so a file of nested aliases cannot blow up memory). An
// anchor names its collection from the start, so a collection may hold an
// alias to itself: the tree can have cycles, which whoever walks it through
// aliases must catch.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace jss::config::yaml {

struct Node {
  enum class Kind { kScalar, kSequence, kMapping, kAlias };
  Kind kind = Kind::kScalar;
  // The tag as written, expanded by libyaml ("tag:yaml.org,2002:str", "!",
  // "!local"); empty when the node has none.
  std::string tag;
  std::string value;   // scalars: the text; aliases: the anchor's name
  bool plain = false;  // scalars: written without quotes, not a block scalar
  int line = 0;        // where the node starts, counted from 1
  std::vector<std::pair<const Node*, const Node*>> pairs;  // mappings, in order
  std::vector<const Node*> items;                          // sequences, in order
  const Node* target = nullptr;                            // aliases
};

struct Document {
  std::deque<Node> nodes;      // owns every node; addresses stay put
  const Node* root = nullptr;  // nullptr for a text without a document
};

struct ReadLimits {
  // Flow collections ("[", "{") open at once; more is a syntax error
  // ("exceeded max depth of N"), as with the reference decoder.
  size_t max_flow_depth = 10000;
};

// The first document of `text`; later documents are not read. On a syntax
// error the result is the message "yaml: line N: <libyaml's problem>" (the
// line of the problem, or of the start of the construct that the end of the
// text left unfinished), or "yaml: <problem>" where libyaml knows no line
// (invalid UTF-8 and other reader errors).
std::variant<Document, std::string> ReadFirstDocument(std::string_view text,
                                                      const ReadLimits& limits = {});

// A syntax error worded as the reference decoder words libyaml's: the
// context's line (counted from 0) when it is not 0, else the problem's; one
// more for a scanner error; "yaml: line N: <problem>", or "yaml: <problem>"
// when the line comes to 0.
std::string SyntaxError(size_t context_line, size_t problem_line, bool scanner_error,
                        std::string_view problem);

}  // namespace jss::config::yaml
