#include "atlassian/client/proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cctype>
#include <cstring>

#include "atlassian/client/transport.h"

namespace jss::atlassian {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// "localhost" in any letter case, with or without the root's dot, and real
// loopback addresses in every form the resolver takes (127.1 too); a name
// that merely begins with "127." is somebody's server.
bool IsLoopback(const std::string& host) {
  std::string name = Lower(host);
  if (name.ends_with('.')) name.pop_back();
  if (name == "localhost") return true;
  in_addr v4;
  if (::inet_aton(name.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6;
  if (::inet_pton(AF_INET6, name.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

// An address as bytes (4 or 16); empty for a name.
std::string AddressBytes(const std::string& text) {
  in_addr v4;
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1)
    return std::string(reinterpret_cast<char*>(&v4), 4);
  in6_addr v6;
  if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    return std::string(reinterpret_cast<char*>(&v6), 16);
  }
  return "";
}

// One NO_PROXY entry, as curl reads them: "*" for every server, a name that
// matches itself and the names below it (a leading dot changes nothing),
// an address, or an address range as address/bits.
bool Matches(std::string entry, const std::string& host) {
  if (entry == "*") return true;
  if (entry.starts_with('.')) entry.erase(0, 1);
  if (entry.empty()) return false;
  if (const size_t slash = entry.find('/'); slash != std::string::npos) {
    const std::string net = AddressBytes(entry.substr(0, slash));
    const std::string addr = AddressBytes(host);
    const int bits = std::atoi(entry.c_str() + slash + 1);
    if (net.empty() || net.size() != addr.size() || bits < 0 ||
        bits > static_cast<int>(net.size() * 8)) {
      return false;
    }
    for (int i = 0; i < bits; ++i) {
      const int byte = i / 8, bit = 7 - i % 8;
      if (((net[byte] >> bit) & 1) != ((addr[byte] >> bit) & 1)) return false;
    }
    return true;
  }
  const std::string name = Lower(host);
  return name == entry || (name.size() > entry.size() && name.ends_with("." + entry));
}

}  // namespace

const char* EnvVariable(const GetEnvFunction& getenv, const char* upper, const char* lower) {
  const char* v = getenv(upper);
  if (v && *v) return v;
  v = getenv(lower);
  return v && *v ? v : nullptr;
}

std::string ProxyFor(const std::string& scheme, const std::string& hostname,
                     const GetEnvFunction& getenv) {
  if (IsLoopback(hostname)) return "";
  const char* proxy = scheme == "https" ? EnvVariable(getenv, "HTTPS_PROXY", "https_proxy")
                                        : EnvVariable(getenv, "HTTP_PROXY", "http_proxy");
  if (!proxy) return "";
  if (const char* no_proxy = EnvVariable(getenv, "NO_PROXY", "no_proxy")) {
    const std::string list = Lower(no_proxy);
    for (size_t start = 0; start <= list.size();) {
      size_t end = list.find_first_of(", ", start);
      if (end == std::string::npos) end = list.size();
      if (Matches(list.substr(start, end - start), hostname)) return "";
      start = end + 1;
    }
  }
  return proxy;
}

}  // namespace jss::atlassian
