#include "atlassian/client/proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "atlassian/client/transport.h"

namespace jss::atlassian {
namespace {

// "localhost" and real loopback addresses only: a name that merely begins
// with "127." is somebody's server.
bool IsLoopback(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4;
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6;
  if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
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
  return proxy ? proxy : "";
}

}  // namespace jss::atlassian
