/*
 * Splits an address into scheme, user information, host, path, query and fragment, resolves one
 * such address against another, and writes it back as text. ParseUrl cuts pieces off in a fixed
 * order, fragment, scheme, query, then authority, so that a delimiter inside a later piece cannot
 * be mistaken for an earlier one. The host and the path are checked before being stored, and the
 * path is brought to its escaped form. ResolveReference and ToString build on those stored pieces
 * and the has_ flags, which tell an empty piece from an absent one.
 */
#include "atlassian/client/url.h"

#include <algorithm>
#include <vector>

#include "tools/text/quote.h"

namespace jss::atlassian {
namespace {

// Plain ASCII ranges, so unlike std::isalpha the answer does not depend on the locale, and bytes
// from 0x80 up are never letters.
bool IsAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsHex(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsUnreserved(char c) {
  return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool IsSubDelim(char c) {
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

// Characters a server name may hold besides percent escapes.
bool AllowedInHost(char c) {
  if (static_cast<unsigned char>(c) >= 0x80) return true;  // names in other scripts
  return IsUnreserved(c) || IsSubDelim(c) || c == ':' || c == '[' || c == ']' || c == '<' ||
         c == '>' || c == '"';
}

// Characters that stand for themselves in a path.
bool AllowedInPath(char c) {
  return IsUnreserved(c) || IsSubDelim(c) || c == ':' || c == '@' || c == '/';
}

// Returns the error text for the first "%" not followed by two hex digits, or nothing when all are
// well formed. A "%" too near the end fails as well: "a%4" reports "%4".
std::optional<std::string> CheckEscapes(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) {
      std::string_view bad = s.substr(i, 3);
      return "invalid URL escape " + tools::text::Quote(bad);
    }
    i += 2;
  }
  return std::nullopt;
}

// Takes the text from the colon on. A bare ":" passes, and Port() then falls back to the scheme's
// default.
bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

// Checks the host together with its port; returns the error text, or nothing when it is
// acceptable. An address in brackets is handled first because its own colons would otherwise be
// taken for the start of a port.
std::optional<std::string> CheckHost(std::string_view host) {
  if (host.starts_with("[")) {
    const size_t close = host.rfind(']');
    if (close == std::string_view::npos) return "missing ']' in host";
    const std::string_view port = host.substr(close + 1);
    if (!ValidOptionalPort(port)) return "invalid port " + tools::text::Quote(port) + " after host";
    return std::nullopt;
  }
  if (const size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    const std::string_view port = host.substr(colon);
    if (!ValidOptionalPort(port)) return "invalid port " + tools::text::Quote(port) + " after host";
  }
  for (size_t i = 0; i < host.size(); ++i) {
    if (host[i] == '%') {
      // Passes just this one escape, so the error quotes it alone; the step below then skips its
      // two digits.
      if (auto bad = CheckEscapes(host.substr(i, 3))) return bad;
      i += 2;
    } else if (!AllowedInHost(host[i])) {
      return "invalid character " + tools::text::Quote(host.substr(i, 1)) + " in host name";
    }
  }
  return std::nullopt;
}

// The path in its percent-encoded form: kept as written when every
// character may stand there, otherwise with the others escaped.
std::string EscapePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : path) {
    // "%" is kept because ParseUrl has already verified the escapes; escaping it again would turn
    // "%20" into "%2520".
    if (AllowedInPath(c) || c == '%') {
      out += c;
    } else {
      // Shifting a negative char would index outside kHex, hence the unsigned value: byte 0xD0
      // becomes "%D0".
      const unsigned char b = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

// RFC 3986, section 5.2.4, on a merged path; the result begins with "/".
std::string RemoveDotSegments(std::string_view full) {
  // The path's own leading "/" yields an empty first segment, so dst runs with a doubled slash:
  // "/a/b/../c" grows to "//a/b", drops back to "//a", becomes "//a/c", and the last step trims it
  // to "/a/c".
  std::string dst = "/";
  bool first = true;
  std::string_view elem;
  std::string_view remaining = full;
  bool found = true;
  while (found) {
    const size_t slash = remaining.find('/');
    found = slash != std::string_view::npos;
    elem = remaining.substr(0, slash);
    remaining = found ? remaining.substr(slash + 1) : std::string_view();
    if (elem == ".") {
      first = false;
      continue;
    }
    if (elem == "..") {
      const std::string str = dst.substr(1);
      const size_t index = str.rfind('/');
      dst = "/";
      // Nothing is left to climb out of, so ".." stops at the root, and the next segment joins
      // without another slash.
      if (index == std::string::npos) {
        first = true;
      } else {
        dst += str.substr(0, index);
      }
    } else {
      if (!first) dst += '/';
      dst += elem;
      first = false;
    }
  }
  // A final dot segment names a directory, so the slash stays: "/a/b/.." gives "/a/".
  if (elem == "." || elem == "..") dst += '/';
  if (dst.size() > 1 && dst[1] == '/') dst.erase(0, 1);
  return dst;
}

std::string DefaultPort(const std::string& scheme) {
  if (scheme == "https") return "443";
  if (scheme == "http") return "80";
  return "";
}

}  // namespace

std::variant<Url, UrlError> ParseUrl(std::string_view text) {
  const size_t hash = text.find('#');
  const std::string_view without_fragment = text.substr(0, hash);
  auto fail = [](std::string_view what, const std::string& reason) {
    return UrlError{"parse " + tools::text::Quote(what) + ": " + reason};
  };

  for (char c : without_fragment) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return fail(without_fragment, "net/url: invalid control character in URL");
    }
  }

  Url url;
  std::string_view rest = without_fragment;
  // The scheme: letters first, then letters, digits, "+", "-", "." up to ":".
  for (size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (IsAlpha(c)) continue;
    if ((IsDigit(c) || c == '+' || c == '-' || c == '.') && i > 0) continue;
    if (c == ':') {
      if (i == 0) return fail(without_fragment, "missing protocol scheme");
      url.scheme = std::string(rest.substr(0, i));
      // Lower case here lets DefaultPort and SameOrigin compare schemes exactly.
      for (char& s : url.scheme) s = static_cast<char>(std::tolower(static_cast<unsigned char>(s)));
      rest.remove_prefix(i + 1);
    }
    break;
  }

  if (const size_t q = rest.find('?'); q != std::string_view::npos) {
    url.query = std::string(rest.substr(q + 1));
    url.has_query = true;
    rest = rest.substr(0, q);
  }

  if (!rest.starts_with("/") && url.scheme.empty()) {
    const std::string_view first_segment = rest.substr(0, rest.find('/'));
    if (first_segment.find(':') != std::string_view::npos) {
      return fail(without_fragment, "first path segment in URL cannot contain colon");
    }
  }

  // Without a scheme, "///x" stays a path; with one, it is an empty authority followed by "/x".
  if (rest.starts_with("//") && (!url.scheme.empty() || !rest.starts_with("///"))) {
    std::string_view authority = rest.substr(2);
    rest = {};
    if (const size_t slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    std::string_view host = authority;
    // The last "@" separates, so one inside the user information stays there: "u:p@q@h" has host
    // "h".
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
      url.userinfo = std::string(authority.substr(0, at));
      url.has_userinfo = true;
      host = authority.substr(at + 1);
    }
    if (auto bad = CheckHost(host)) return fail(without_fragment, *bad);
    url.host = std::string(host);
    url.has_authority = true;
  }

  // Must come before EscapePath, which lets every "%" through.
  if (auto bad = CheckEscapes(rest)) return fail(without_fragment, *bad);
  url.path = EscapePath(rest);

  if (hash != std::string_view::npos) {
    const std::string_view fragment = text.substr(hash + 1);
    if (auto bad = CheckEscapes(fragment)) return fail(text, *bad);
    url.fragment = std::string(fragment);
    url.has_fragment = true;
  }
  return url;
}

Url ResolveReference(const Url& base, const Url& ref) {
  Url url = ref;
  url.has_fragment = ref.has_fragment;
  if (ref.scheme.empty()) url.scheme = base.scheme;
  if (!ref.scheme.empty() || ref.has_authority) {
    url.path = ref.path.empty() ? "" : RemoveDotSegments(ref.path);
    return url;
  }
  // An empty reference, or a fragment alone, means the base document and keeps its query; "?p=2"
  // keeps the path but replaces the query.
  if (ref.path.empty() && !ref.has_query) {
    url.query = base.query;
    url.has_query = base.has_query;
  }
  url.userinfo = base.userinfo;
  url.has_userinfo = base.has_userinfo;
  url.host = base.host;
  url.has_authority = base.has_authority;
  if (ref.path.empty()) {
    url.path = base.path;
  } else if (ref.path.starts_with("/")) {
    url.path = RemoveDotSegments(ref.path);
  } else {
    // The base's last segment is dropped: "../d" against "/a/b/c" merges to "/a/b/../d", which
    // reduces to "/a/d".
    const size_t slash = base.path.rfind('/');
    url.path = RemoveDotSegments(
        (slash == std::string::npos ? std::string() : base.path.substr(0, slash + 1)) + ref.path);
  }
  return url;
}

std::string Url::ToString(bool hide_password) const {
  std::string out;
  if (!scheme.empty()) out += scheme + ":";
  // An empty authority of an address without a scheme reads back as part of
  // the path, so it is not written.
  const bool authority =
      (has_authority || !host.empty()) && (!scheme.empty() || !host.empty() || has_userinfo);
  if (authority) {
    out += "//";
    if (has_userinfo) {
      const size_t colon = userinfo.find(':');
      // The first colon ends the user name, so a password that itself contains colons is hidden
      // whole.
      if (hide_password && colon != std::string::npos) {
        out += userinfo.substr(0, colon) + ":***@";
      } else {
        out += userinfo + "@";
      }
    }
    out += host;
  }
  if (!path.empty() && !path.starts_with("/") && !host.empty()) out += '/';
  if (!authority && path.starts_with("//")) {
    // Without an authority, a path that begins with "//" would read back as
    // one (RFC 3986, section 5.3): "/." keeps it a path.
    out += "/.";
  } else if (out.empty() && path.substr(0, path.find('/')).find(':') != std::string::npos) {
    // A first segment with a colon would read back as a scheme (section 4.2).
    out += "./";
  }
  out += path;
  if (has_query) out += "?" + query;
  return out;
}

// "[::1]:8080" gives "::1"; without brackets, everything before the last colon.
std::string Url::Hostname() const {
  std::string_view h = host;
  if (h.starts_with("[")) {
    const size_t close = h.find(']');
    return std::string(h.substr(1, close == std::string_view::npos ? h.npos : close - 1));
  }
  return std::string(h.substr(0, h.rfind(':')));
}

std::string Url::Port() const {
  std::string_view h = host;
  // A colon before the closing bracket belongs to the address, so "[::1]" gets the default port.
  const size_t close = h.starts_with("[") ? h.find(']') : 0;
  const size_t colon = h.rfind(':');
  if (colon != std::string_view::npos && colon >= close && colon + 1 < h.size()) {
    return std::string(h.substr(colon + 1));
  }
  return DefaultPort(scheme);
}

std::string HidePassword(std::string_view address) {
  const size_t scheme_end = address.find("://");
  const size_t start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  const size_t end = std::min(address.find_first_of("/?#", start), address.size());
  const size_t at = address.substr(0, end).rfind('@');
  if (at == std::string_view::npos || at < start) return std::string(address);
  const size_t colon = address.substr(0, at).find(':', start);
  if (colon == std::string_view::npos) return std::string(address);
  return std::string(address.substr(0, colon + 1)) + "***" + std::string(address.substr(at));
}

bool SameOrigin(const Url& a, const Url& b) {
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  return a.scheme == b.scheme && lower(a.Hostname()) == lower(b.Hostname()) && a.Port() == b.Port();
}

}  // namespace jss::atlassian
