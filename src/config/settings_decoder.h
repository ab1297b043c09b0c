// The walk of a settings file's YAML tree into the settings record, as the
// reference decoder (Go's gopkg.in/yaml.v3) decodes a document into a Go
// struct: keys matched exactly, merge keys ("<<") giving the keys a mapping
// lacks, aliases followed, and every value of the wrong type reported as one
// problem, in document order, while the rest is still decoded.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/yaml_document.h"

namespace jss::config {

struct DecodeLimits {
  // Problems listed; the others are only counted. A key given n times is
  // n(n-1)/2 problems, which must not grow without bound.
  size_t max_problems = 1000;
  // Values inside values being decoded, through aliases and merges: a chain
  // of anchors each merging the one before is a walk as deep as the file is
  // long, and the stack is not.
  size_t max_depth = 1000;
};

struct DecodedSettings {
  // "line N: cannot unmarshal ..." and "line N: mapping key ... already
  // defined at line M", in the reference's order.
  std::vector<std::string> problems;
  size_t problems_left_out = 0;
  // A failure that ends the decoding at once (its message without "yaml: "):
  // a tag that does not fit its text, a merge of something that is not a
  // mapping, an alias inside its own anchor, aliases and merges nested
  // deeper than the limit. Empty when there is none.
  std::string fatal;
  // Where each key of a mapping field was given (its line), for the checks
  // of what the keys mean.
  std::map<std::string, int> mapping_lines;
};

// Sets the fields of `conf` that the document gives. The caller throws the
// record away when there is a problem or a fatal failure.
DecodedSettings DecodeSettings(const yaml::Document& document, GlobalConf& conf,
                               const DecodeLimits& limits = {});

}  // namespace jss::config
