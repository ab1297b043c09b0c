// The welcome e-mail to one newcomer: the HTML letter with six inline
// pictures, over its own SMTP connection.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "config/config.h"
#include "tools/csv/staff_list.h"
#include "tools/email/smtp.h"
#include "tools/system/env.h"
#include "tools/system/sys_error.h"

namespace jss::tools::email {

// The pictures, in the order they are attached.
inline constexpr const char* kPictureNames[] = {"welcome.png",  "quote.png", "tovald.png",
                                                "telegram.png", "sign.png",  "footer.png"};

struct SendOptions {
  SmtpLimits limits;
  // The name lookup; getaddrinfo() when empty.
  Resolver resolve;
  // 60 lower-case hex digits from 30 random bytes; tests may fix it.
  std::function<std::string()> boundary;
};

// Sends the letter of g.SendEmail to s.Email, logging in to the mail server
// as g.SendEmail.Username, or as the whole From text when that is empty. Returns the letter file's
// read error ("open <path>: <cause>", with no connection made). Every other failure ends the
// process (throws logger::Fatal with "Не удалось создать почтовый клиент: ..." or "failed to send
// email: ...").
std::optional<system::Error> SendEmail(const config::GlobalConf& g, const csv::StaffInfo& s,
                                       system::Env& env, const SendOptions& options = {});

// A fresh boundary from the system's random source.
std::string RandomBoundary();

}  // namespace jss::tools::email
