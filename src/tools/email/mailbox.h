// RFC 5322 mailboxes for the From and To headers and the SMTP envelope.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace jss::tools::email {

struct Mailbox {
  std::string name;     // display name, decoded; may be empty
  std::string address;  // local@domain
};

struct MailboxError {
  std::string text;  // e.g. "mail: missing @ in address"
};

// One mailbox: "addr@example.com", "<addr@example.com>",
// "Name <addr@example.com>", "\"Name\" <addr@example.com>", with comments
// where RFC 5322 allows them; a comment after a bare address names it
// ("hd@example.com (Help Desk)"). Line breaks and other control characters
// never parse, so no header or SMTP command can be smuggled in through an
// address. A text that got past its "@" fails with the bare address's own
// reason ("mail: no domain in address" for "user@").
std::variant<Mailbox, MailboxError> ParseMailbox(std::string_view text);

// `"Name" <addr>`, or `<addr>`, or for a name that is not plain ASCII
// `=?UTF-8?Q?...?= =?UTF-8?Q?...?= <addr>`: encoded words of at most 75
// characters separated by blanks, the first fitting on a line behind `lead`
// characters of header name and ": ", so that folding at the blanks keeps
// every line within 76.
std::string FormatMailbox(const Mailbox& mailbox, size_t lead);

}  // namespace jss::tools::email
