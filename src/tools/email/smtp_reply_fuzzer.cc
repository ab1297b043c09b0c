// libFuzzer target: SMTP replies as the client reads them from what the
// server sent, multi-line replies and broken line ends included.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tools/email/smtp_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace jss::tools::email;
  std::string_view buffer(reinterpret_cast<const char*>(data), size);
  for (;;) {
    const ReplyParse parse = ParseReply(buffer);
    if (parse.status != ReplyParse::Status::kDone) {
      if (parse.status == ReplyParse::Status::kMalformed && parse.error.empty()) std::abort();
      return 0;
    }
    if (parse.consumed == 0 || parse.consumed > buffer.size()) std::abort();
    if (parse.reply.code < 0 || parse.reply.code > 999) std::abort();
    if (parse.reply.Error().size() < 4) std::abort();
    buffer.remove_prefix(parse.consumed);
  }
}
