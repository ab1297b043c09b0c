/*
 * Turns received bytes into replies without keeping state between calls. ParseReply starts at the
 * front of the buffer each time, so after kIncomplete the caller must pass the same bytes again
 * with more behind them, and after kDone it must drop `consumed` bytes itself.
 */
#include "tools/email/smtp_reply.h"

#include <cstdio>

#include "tools/text/quote.h"

namespace jss::tools::email {

std::string SmtpReply::Error() const {
  char code_text[16];
  std::snprintf(code_text, sizeof code_text, "%03d", code);
  return std::string(code_text) + " " + text::ShownText(text);
}

ReplyParse ParseReply(std::string_view buffer) {
  ReplyParse result;
  size_t pos = 0;
  for (bool first = true;; first = false) {
    const size_t nl = buffer.find('\n', pos);
    if (nl == std::string_view::npos) {
      result.status = ReplyParse::Status::kIncomplete;
      // Lines taken so far are discarded, so no half reply gets out.
      result.reply = SmtpReply{};
      return result;
    }
    std::string_view line = buffer.substr(pos, nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = nl + 1;
    const bool digits = line.size() >= 3 && line[0] >= '0' && line[0] <= '9' && line[1] >= '0' &&
                        line[1] <= '9' && line[2] >= '0' && line[2] <= '9';
    if (!digits) {
      result.status = ReplyParse::Status::kMalformed;
      result.error = "short response: " + text::ShownText(line);
      return result;
    }
    const int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    if (first) {
      result.reply.code = code;
    } else if (code != result.reply.code) {
      // "250-ok" then "550 no": which one holds? Neither may be taken.
      result.status = ReplyParse::Status::kMalformed;
      result.error =
          "status code mismatch in a multi-line reply: " + std::to_string(result.reply.code) +
          ", " + std::to_string(code);
      return result;
    } else {
      result.reply.text += '\n';
    }
    // Index 3 holds the separator: "250-SIZE 10" gives "SIZE 10", and a bare "250" gives no text.
    if (line.size() > 4) result.reply.text += line.substr(4);
    // A "-" after the code announces another line; anything else there, or nothing, ends the
    // reply.
    if (line.size() < 4 || line[3] != '-') {
      result.status = ReplyParse::Status::kDone;
      result.consumed = pos;
      return result;
    }
  }
}

}  // namespace jss::tools::email
