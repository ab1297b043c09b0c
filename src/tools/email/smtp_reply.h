// SMTP replies (RFC 5321, section 4.2): "250 ok", or several lines whose
// code is followed by "-" on all but the last ("250-mx\r\n250 SIZE 10").
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace jss::tools::email {

struct SmtpReply {
  int code = 0;
  std::string text;  // the text of each line after its code, joined by "\n"

  // "<code> <text>", as failures quote the server, its text shown safely
  // (see text::ShownText).
  std::string Error() const;
};

struct ReplyParse {
  enum class Status {
    kDone,        // `reply` holds a whole reply; `consumed` bytes were used
    kIncomplete,  // the buffer ends inside the reply: read more
    kMalformed,   // `error` says why
  };
  Status status = Status::kIncomplete;
  SmtpReply reply;
  size_t consumed = 0;
  std::string error;
};

// Reads one reply from the front of `buffer`. A line ends at a line feed;
// a carriage return before it is dropped, and a bare line feed is taken as
// well, as servers are known to send it. A line that does not begin with
// three digits is malformed ("short response: <line>"), and so is a
// multi-line reply whose lines carry different codes.
ReplyParse ParseReply(std::string_view buffer);

}  // namespace jss::tools::email
