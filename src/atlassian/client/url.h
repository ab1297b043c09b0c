// Web addresses by RFC 3986: parsing a base address or a reference, and
// resolving a reference against a base (section 5.2).
//
// Parse errors read `parse "<text>": <reason>`, with reasons such as
// `invalid character " " in host name`, `invalid port ":x" after host`,
// `invalid URL escape "%zz"`, `missing protocol scheme`,
// `first path segment in URL cannot contain colon`,
// `net/url: invalid control character in URL`.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace jss::atlassian {

struct Url {
  std::string scheme;    // lower case; empty for a relative reference
  std::string userinfo;  // as written, without the "@"
  bool has_userinfo = false;
  std::string host;  // server name with optional ":port"
  bool has_authority = false;
  std::string path;   // percent-encoded form
  std::string query;  // as written, after "?"
  bool has_query = false;
  std::string fragment;  // as written, after "#"
  bool has_fragment = false;

  // scheme "://" [userinfo "@"] host path ["?" query]; the fragment is
  // never sent and not written. With `hide_password`, a password in the
  // user information is shown as "***".
  std::string ToString(bool hide_password = false) const;

  // The server name without port and brackets, and the port (the scheme's
  // default when none is written).
  std::string Hostname() const;
  std::string Port() const;
};

struct UrlError {
  std::string text;
};

std::variant<Url, UrlError> ParseUrl(std::string_view text);

// `ref` resolved against `base`: the reference's own scheme or authority
// win; otherwise the base's scheme, user information and server, the base
// path up to its last "/" followed by the reference's path, with "." and
// ".." segments removed, and the reference's query.
Url ResolveReference(const Url& base, const Url& ref);

// `address` as text with the password of its user information, if any,
// replaced by "***": for messages and logs, which must not show it.
std::string HidePassword(std::string_view address);

// Whether two absolute addresses share scheme, server and port.
bool SameOrigin(const Url& a, const Url& b);

}  // namespace jss::atlassian
