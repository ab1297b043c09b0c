// The pieces of the welcome message: encoders for bodies and header values,
// content identifiers, and the multipart/related layout. Line ends are
// CR LF throughout.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tools/system/env.h"

namespace jss::tools::email {

// Quoted-printable (RFC 2045): lines of at most 76 characters with "="
// soft breaks, line breaks of the text as CR LF, a blank or tab before a
// line break encoded.
std::string QuotedPrintable(std::string_view text);

// Base64 (RFC 4648, standard alphabet) in lines of 76 characters separated
// by CR LF; the last line has no line end.
std::string Base64Lines(std::string_view bytes);

// A value folded at blanks within 76 characters (the first line counting
// `lead` characters of header name and ": "), trimmed, CR and LF removed,
// whatever its bytes: for mailboxes, whose display name is already
// encoded and whose address must stay readable as it is (RFC 6532).
std::string FoldHeaderValue(std::string_view value, size_t lead);

// A header value: trimmed, CR, LF and tab removed; printable ASCII folded at
// blanks within 76 characters (the first line counting `lead` characters of
// header name and ": "); anything else as "=?UTF-8?Q?...?=" words, never
// splitting a character, a new word on a continuation line whenever the line
// would pass 76 characters.
std::string EncodeHeaderValue(std::string_view value, size_t lead);

// `name` in double quotes, with "\" and `"` escaped.
std::string QuoteFileName(std::string_view name);

// "YYYYMMDD.HHMMSS.<n>@mail.0".
std::string ContentId(const system::LocalTime& now, int n);

// The content identifiers of a letter: every src="cid:<name>" or
// href="cid:<name>" reference in order of first appearance gets the next
// number, and every "cid:<name>" of the letter is rewritten to the
// identifier.
struct LetterIds {
  std::string letter;
  std::vector<std::pair<std::string, std::string>> ids;  // name -> identifier, in order
};
LetterIds AssignContentIds(std::string_view letter, system::Env& env);

struct InlinePicture {
  std::string file_name;
  std::string content_type;
  std::string content_id;
  std::string bytes;
};

// The body after the header block: the letter part, then each picture.
std::string MultipartRelatedBody(const std::string& boundary, std::string_view letter,
                                 const std::vector<InlinePicture>& pictures);

// "Fri, 07 Mar 2025 09:05:02 +0300".
std::string DateHeader(const system::LocalTime& now);

// The content type by a file name's extension.
std::string ContentTypeFor(std::string_view file_name);

}  // namespace jss::tools::email
