// RFC 5322 mailboxes for the From and To headers and the SMTP envelope.
#pragma once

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
// "Name <addr@example.com>" or "\"Name\" <addr@example.com>". Line breaks
// and other control characters never parse, so no header or SMTP command
// can be smuggled in through an address.
std::variant<Mailbox, MailboxError> ParseMailbox(std::string_view text);

// `"Name" <addr>`, or `=?UTF-8?Q?...?= <addr>` for a name that is not plain
// ASCII, or `<addr>`.
std::string FormatMailbox(const Mailbox& mailbox);

}  // namespace jss::tools::email
