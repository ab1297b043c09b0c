/*
 * Turns libyaml's event stream into a tree of nodes in one pass. ReadFirstDocument pulls events
 * from Parser one at a time and feeds them to Builder, which keeps a stack of the collections
 * still open. A scalar or alias joins the innermost open collection at once; a collection joins
 * its parent only at its end event, when its children are in place. Anchors are recorded as they
 * are met, so an alias is resolved on the spot.
 */
#include "config/yaml_document.h"

#include <yaml.h>

#include <map>

namespace jss::config::yaml {
namespace {

// Owns a libyaml parser for one reading.
class Parser {
 public:
  explicit Parser(std::string_view text) {
    ok_ = yaml_parser_initialize(&parser_) == 1;
    if (ok_) {
      // libyaml keeps a pointer to the text and copies nothing here, so the text must outlive the
      // parser.
      yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                   text.size());
    }
  }
  ~Parser() {
    if (ok_) yaml_parser_delete(&parser_);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  bool ok() const { return ok_; }
  bool Next(yaml_event_t* event) { return yaml_parser_parse(&parser_, event) == 1; }

  std::string Problem() const {
    const char* problem =
        parser_.problem ? parser_.problem : "unknown problem parsing YAML content";
    if (parser_.error == YAML_READER_ERROR || parser_.error == YAML_MEMORY_ERROR) {
      // libyaml knows only a byte offset here, no line.
      return std::string("yaml: ") + problem;
    }
    // Both marks count lines from 0; SyntaxError chooses between them and words the result.
    return SyntaxError(parser_.context_mark.line, parser_.problem_mark.line,
                       parser_.error == YAML_SCANNER_ERROR, problem);
  }

 private:
  yaml_parser_t parser_;
  bool ok_ = false;
};

// Deletes a libyaml event when it goes out of scope.
struct EventHolder {
  // Not initialized here: before the holder goes out of scope the event must be filled by
  // Parser::Next or have its type set by hand.
  yaml_event_t event;
  ~EventHolder() { yaml_event_delete(&event); }
};

// libyaml gives a null pointer for a tag or anchor that was not written; that becomes the empty
// string.
std::string Text(const yaml_char_t* s) {
  return s ? reinterpret_cast<const char*>(s) : "";
}

int LineOf(const yaml_event_t& event) {
  return static_cast<int>(event.start_mark.line) + 1;
}

class Builder {
 public:
  // Adds a finished node to its parent, or makes it the root.
  void Attach(const Node* node) {
    if (open_.empty()) {
      root_ = node;
      return;
    }
    Frame& top = open_.back();
    if (top.node->kind == Node::Kind::kSequence) {
      top.node->items.push_back(node);  // read by merge keys
      return;
    }
    // Keys and values arrive as alternating nodes: for "a: 1" the scalar "a" waits in key, then
    // "1" completes the pair and clears key for the next one.
    if (!top.key) {
      top.key = node;
    } else {
      top.node->pairs.emplace_back(top.key, node);
      top.key = nullptr;
    }
  }

  // The node lives in the document's deque, so the returned pointer stays good while more nodes
  // are added. It is not part of the tree until Attach links it.
  Node* Make(Node::Kind kind, const yaml_event_t& event, const yaml_char_t* tag) {
    Node& node = doc_.nodes.emplace_back();
    node.kind = kind;
    node.tag = Text(tag);
    node.line = LineOf(event);
    return &node;
  }

  // The anchor names the collection at once, as the reference decoder's
  // parser has it: an alias inside may refer to it.
  void Open(Node* node, const yaml_char_t* anchor, bool flow) {
    Anchor(anchor, node);
    open_.push_back({node, nullptr, flow});
    if (flow) ++flow_depth_;
  }

  void Close() {
    // Copied and popped first, so that Attach sees the parent on top of the stack and not the
    // collection being closed.
    Frame frame = open_.back();
    open_.pop_back();
    if (frame.flow) --flow_depth_;
    Attach(frame.node);
  }

  size_t flow_depth() const { return flow_depth_; }

  void Anchor(const yaml_char_t* anchor, const Node* node) {
    // An anchor name used again replaces the earlier entry: later aliases get the new node, while
    // those already built keep their old target.
    if (anchor) anchors_[Text(anchor)] = node;
  }

  const Node* Find(const yaml_char_t* anchor) const {
    auto it = anchors_.find(Text(anchor));
    return it == anchors_.end() ? nullptr : it->second;
  }

  Document Finish() {
    // Moving the deque leaves its nodes where they are, so root and the pointers between nodes
    // stay valid. The builder is spent afterwards.
    doc_.root = root_;
    return std::move(doc_);
  }

 private:
  struct Frame {
    Node* node;
    // The mapping key still waiting for its value; null when the next node is a key, and in
    // sequences.
    const Node* key;
    bool flow;
  };
  Document doc_;
  const Node* root_ = nullptr;
  std::vector<Frame> open_;
  size_t flow_depth_ = 0;
  std::map<std::string, const Node*> anchors_;
};

}  // namespace

std::variant<Document, std::string> ReadFirstDocument(std::string_view text,
                                                      const ReadLimits& limits) {
  Parser parser(text);
  if (!parser.ok()) return std::string("yaml: out of memory");
  Builder builder;
  for (;;) {
    EventHolder holder;
    if (!parser.Next(&holder.event)) {
      holder.event.type = YAML_NO_EVENT;  // nothing to delete
      return parser.Problem();
    }
    const yaml_event_t& e = holder.event;
    switch (e.type) {
      // A text without a document reaches the stream's end with no document end before it, and
      // root is still null.
      case YAML_STREAM_END_EVENT:
      case YAML_DOCUMENT_END_EVENT:
        return builder.Finish();
      case YAML_SCALAR_EVENT: {
        Node* node = builder.Make(Node::Kind::kScalar, e, e.data.scalar.tag);
        // Copied by length, since an escape in a quoted scalar can put a zero byte in the middle
        // of the value.
        node->value.assign(reinterpret_cast<const char*>(e.data.scalar.value),
                           e.data.scalar.length);
        node->plain = e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
        builder.Anchor(e.data.scalar.anchor, node);
        builder.Attach(node);
        break;
      }
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT: {
        const bool sequence = e.type == YAML_SEQUENCE_START_EVENT;
        const auto& start = e.data.sequence_start;
        const auto& map = e.data.mapping_start;
        builder.Open(builder.Make(sequence ? Node::Kind::kSequence : Node::Kind::kMapping, e,
                                  sequence ? start.tag : map.tag),
                     sequence ? start.anchor : map.anchor,
                     sequence ? start.style == YAML_FLOW_SEQUENCE_STYLE
                              : map.style == YAML_FLOW_MAPPING_STYLE);
        // Checked after opening, so exactly max_flow_depth brackets may be open and the next one
        // fails. Block collections do not count.
        if (builder.flow_depth() > limits.max_flow_depth) {
          // A scanner error of the reference's, at the bracket.
          return SyntaxError(e.end_mark.line, 0, true,
                             "exceeded max depth of " + std::to_string(limits.max_flow_depth));
        }
        break;
      }
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        builder.Close();
        break;
      case YAML_ALIAS_EVENT: {
        // Only anchors met so far are known, so an alias written before its anchor fails here.
        const Node* target = builder.Find(e.data.alias.anchor);
        if (!target) {
          return "yaml: unknown anchor '" + Text(e.data.alias.anchor) + "' referenced";
        }
        Node* alias = builder.Make(Node::Kind::kAlias, e, nullptr);
        alias->value = Text(e.data.alias.anchor);
        alias->target = target;
        builder.Attach(alias);
        break;
      }
      // Stream and document start events add nothing to the tree.
      default:
        break;
    }
  }
}

std::string SyntaxError(size_t context_line, size_t problem_line, bool scanner_error,
                        std::string_view problem) {
  size_t line = context_line != 0 ? context_line : problem_line;
  if (line != 0 && scanner_error) ++line;
  if (line == 0) return "yaml: " + std::string(problem);
  return "yaml: line " + std::to_string(line) + ": " + std::string(problem);
}

}  // namespace jss::config::yaml
