// Authentication of the mail dialogue: PLAIN (RFC 4616), LOGIN and CRAM-MD5
// (RFC 2195), chosen by the server's AUTH list.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <vector>

#include "tools/email/mime.h"
#include "tools/email/smtp.h"

namespace jss::tools::email {
namespace {

using Clock = std::chrono::steady_clock;

// A token has to stay on one command line, so the line ends that Base64Lines puts after 76
// characters are removed.
std::string Base64(std::string_view bytes) {
  std::string out = Base64Lines(bytes);
  std::string flat;
  for (char c : out) {
    if (c != '\r' && c != '\n') flat += c;
  }
  return flat;
}

// Four characters decode to three bytes, and the buffer has room for one group more. "YWI=" is
// counted as 3 bytes, and its one "=" cuts the result to the 2 bytes "ab". Empty text gives an
// empty result, not an error.
std::optional<std::string> Unbase64(const std::string& text) {
  std::string out((text.size() / 4 + 1) * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  size_t size = static_cast<size_t>(n);
  // EVP_DecodeBlock counts the padding as zero bytes.
  if (text.size() >= 1 && text.back() == '=') --size;
  if (text.size() >= 2 && text[text.size() - 2] == '=') --size;
  out.resize(size);
  return out;
}

// The password serves as the HMAC key over the decoded challenge and is not itself part of the
// answer. The 16 digest bytes become 32 lower-case hex digits after the user name and a blank.
std::string CramMd5(const std::string& user, const std::string& password,
                    const std::string& challenge) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_md5(), password.data(), static_cast<int>(password.size()),
       reinterpret_cast<const unsigned char*>(challenge.data()), challenge.size(), digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return user + " " + hex;
}

}  // namespace

// Sends "*", the SASL sign for giving up, then QUIT, both within what is left of the
// authentication deadline. Neither reply changes the outcome, as the caller already has its error
// text.
void SmtpConnection::AbortAuth() {
  SmtpReply ignored;
  Exchange("*\r\n", &ignored);
  Quit();
  socket_.Close();
}

std::optional<std::string> SmtpConnection::Authenticate(const std::string& user,
                                                        const std::string& password) {
  auto auth = extensions_.find("AUTH");
  // Having nothing to log in with, or no AUTH announced, counts as success: the dialogue goes on
  // unauthenticated.
  if (user.empty() || auth == extensions_.end()) return std::nullopt;
  const std::string& offered = auth->second;
  const bool safe_for_password = encrypted() || loopback_;
  std::string mechanism;
  bool refused_in_clear = false;
  // The order here decides, not the server's. For "CRAM-MD5 LOGIN PLAIN" an encrypted connection
  // gets PLAIN, while a clear one to another machine passes over PLAIN and LOGIN and ends at
  // CRAM-MD5.
  for (const char* m : {"PLAIN", "LOGIN", "CRAM-MD5"}) {
    if (offered.find(m) == std::string::npos) continue;
    if (std::string(m) != "CRAM-MD5" && !safe_for_password) {
      refused_in_clear = true;
      continue;
    }
    mechanism = m;
    break;
  }
  if (mechanism.empty()) {
    if (refused_in_clear) return "Mail Error on Auth: unencrypted connection";
    return "Mail Error on determining auth type, " + offered + " is not supported";
  }

  deadline_ = Clock::now() + limits_.auth;
  const auto abort = [&](const std::string& why) {
    AbortAuth();
    return "Mail Error on Auth: " + why;
  };
  std::string line = "AUTH " + mechanism;
  // What was sent, and the password itself: a server that repeats it in its
  // refusal must not have it printed (base64 is no protection).
  std::vector<std::string> sent = {password};
  const auto send_also = [&](std::string token) {
    sent.push_back(token);
    return token;
  };
  if (mechanism == "PLAIN") {
    // The token is an empty authorization identity, NUL, user, NUL, password. The first NUL is
    // built by count because the literal "\0" would convert to an empty string.
    line += " " + send_also(Base64(std::string(1, '\0') + user + '\0' + password));
  }
  if (mechanism == "LOGIN") line += " " + send_also(Base64(user));
  const auto shown = [&](const SmtpReply& reply) {
    const std::string text = reply.Error();
    for (const std::string& token : sent) {
      // The raw text is searched, since Error() may show it altered. Empty tokens are skipped
      // because an empty string is found in every reply.
      if (!token.empty() && reply.text.find(token) != std::string::npos) {
        return text.substr(0, 3) + " (the reply repeats what was sent; not shown)";
      }
    }
    return text;
  };
  // Each pass sends one line and judges one reply: 235 ends with success, 334 carries a challenge,
  // anything else is a refusal. `deadline_` bounds the exchange, not a number of rounds.
  for (;;) {
    SmtpReply reply;
    if (const Io io = Exchange(line + "\r\n", &reply); io != Io::kOk) {
      socket_.Close();
      return "Mail Error on Auth: " + (io == Io::kTimeout ? std::string("timed out") : io_error_);
    }
    if (reply.code == 235) return std::nullopt;
    if (reply.code != 334) return abort(shown(reply));
    const std::optional<std::string> challenge = Unbase64(reply.text);
    if (!challenge) return abort("illegal base64 data in challenge");
    // The prompts arrive in base64: "VXNlcm5hbWU6" is "Username:". The name already went with the
    // AUTH command, but a server that asks for it again gets it again.
    if (mechanism == "LOGIN" && challenge->find("Username") != std::string::npos) {
      line = send_also(Base64(user));
    } else if (mechanism == "LOGIN" && challenge->find("Password") != std::string::npos) {
      line = send_also(Base64(password));
    } else if (mechanism == "CRAM-MD5") {
      line = send_also(Base64(CramMd5(user, password, *challenge)));
    } else {
      // PLAIN ends here on any challenge, as its whole answer went with the AUTH command.
      return abort("unexpected server challenge");
    }
  }
}

}  // namespace jss::tools::email
