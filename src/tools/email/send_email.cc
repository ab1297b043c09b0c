/*
 * Builds the whole message in memory and delivers it over one SMTP connection. The letter is read
 * before dialing, so an unreadable one is returned as an error without a connection; failures
 * after that point are thrown. Composer gathers the header text and the first composing failure,
 * which SendEmail checks before it hands anything to the server. The content identifiers tie the
 * parts together: those written into the letter must reappear on the attached pictures.
 */
#include "tools/email/send_email.h"

#include <openssl/rand.h>

#include <cstring>
#include <vector>

#include "tools/email/mailbox.h"
#include "tools/email/mime.h"
#include "tools/files/files.h"
#include "tools/logger/logger.h"

namespace jss::tools::email {
namespace {

// The search resumes behind the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty: an empty pattern matches at every position and the loop would
// not end.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size()) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

// Builds the message; the first failure is kept and later steps skipped.
class Composer {
 public:
  void Header(const std::string& name, const std::string& value) {
    headers_ += name + ": " + value + "\r\n";
  }

  // Returns the bare address of a mailbox setting; "" for an empty one.
  std::string Mailbox(const char* header, const std::string& text) {
    if (failure || text.empty()) return "";
    auto parsed = ParseMailbox(text);
    if (auto* error = std::get_if<MailboxError>(&parsed)) {
      failure = "Mail Error: " + error->text + "; Header: [" + header + "] Address: [" + text + "]";
      return "";
    }
    const auto& mailbox = std::get<email::Mailbox>(parsed);
    // The 2 stands for ": ", so "From" gives a lead of 6.
    const size_t lead = std::strlen(header) + 2;
    Header(header, FoldHeaderValue(FormatMailbox(mailbox, lead), lead));
    return mailbox.address;
  }

  std::optional<std::string> failure;
  std::string headers_;
};

}  // namespace

// Each byte becomes two digits, high half first (0x3f gives "3f"). The resulting 60 characters
// stay below the 70 that MIME allows for a boundary.
std::string RandomBoundary() {
  unsigned char bytes[30];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw logger::Fatal("no random bytes for the message");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::optional<system::Error> SendEmail(const config::GlobalConf& g, const csv::StaffInfo& s,
                                       system::Env& env, const SendOptions& options) {
  const config::SendEmail& e = g.SendEmail;
  files::FileContents letter = files::ReadWholeFile(e.EmailFile);
  if (letter.error) return letter.error;

  SmtpConnection smtp(options.limits, options.resolve);
  if (auto error = smtp.Connect(e.SmtpHost, e.SmtpPort)) {
    throw logger::Fatal::MailServer("Не удалось создать почтовый клиент: " + *error);
  }
  if (auto error = smtp.Authenticate(e.Username.empty() ? e.From : e.Username, e.Password)) {
    throw logger::Fatal::MailServer("Не удалось создать почтовый клиент: " + *error);
  }

  Composer c;
  c.Header("MIME-Version", "1.0");
  const std::string sender = c.Mailbox("From", e.From);
  const std::string recipient = c.Mailbox("To", std::string(s.Email));
  const std::string subject = ReplaceAll(e.Subject, "%Username%", s.StaffName);
  // 9 is the length of "Subject: ".
  c.Header("Subject", EncodeHeaderValue(subject, 9));
  std::string body;
  if (!c.failure) {
    LetterIds ids = AssignContentIds(letter.data, env);
    std::vector<InlinePicture> pictures;
    // Pictures the letter does not mention are numbered after those it does: with two identifiers
    // in the letter, the first such picture gets n = 3.
    int next = static_cast<int>(ids.ids.size());
    for (const char* name : kPictureNames) {
      const std::string path = e.ImagesFolder + "/" + name;
      files::FileContents bytes = files::ReadWholeFile(path);
      if (bytes.error) {
        c.failure = "Mail Error: Failed to add file with following error: " + bytes.error->text;
        break;
      }
      std::string id;
      for (const auto& [n, i] : ids.ids) {
        if (n == name) id = i;
      }
      if (id.empty()) id = ContentId(env.Now(), ++next);
      pictures.push_back({name, ContentTypeFor(name), id, std::move(bytes.data)});
    }
    if (!c.failure) {
      // Header and body must carry the same boundary, so it is drawn once.
      const std::string boundary = options.boundary ? options.boundary() : RandomBoundary();
      c.Header("Date", DateHeader(env.Now()));
      c.Header("Content-Type", "multipart/related;\r\n boundary=" + boundary);
      body = MultipartRelatedBody(boundary, ids.letter, pictures);
    }
  }
  if (c.failure) throw logger::Fatal("failed to send email: " + *c.failure);
  // An empty setting makes Mailbox return "" without a failure, so a missing recipient has to be
  // caught here, before MAIL is sent.
  if (recipient.empty())
    throw logger::Fatal("failed to send email: Mail Error: No recipient specified");

  // The last header already ends with CR LF; the extra one forms the blank line that closes the
  // header block.
  if (auto error = smtp.Send(sender, recipient, c.headers_ + "\r\n" + body)) {
    throw logger::Fatal::MailServer("failed to send email: " + *error);
  }
  return std::nullopt;
}

}  // namespace jss::tools::email
